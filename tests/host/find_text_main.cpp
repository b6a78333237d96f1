// find-text [--canvas] PICTURE.png TEXT...: where each text stands in a screenshot of the
// stand-in host, for the end-to-end suite, which drives the host's settings window through its
// console and reads what the plugin draws on the game screen. Prints one line per text, in
// order: "X Y WIDTH HEIGHT" of its box, or "-" where it is not shown. The texts are those of
// the settings window, or with --canvas those the plugin drew on the game canvas.
// Exits 2 when the picture cannot be read.

#include <cstdio>
#include <memory>
#include <string>

#define STBI_ONLY_PNG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "ScreenText.h"

int main(int argc, char** argv) {
    const bool canvasText = argc > 1 && std::string(argv[1]) == "--canvas";
    const int pictureArgument = canvasText ? 2 : 1;
    if (argc < pictureArgument + 2) {
        std::fputs("usage: find-text [--canvas] PICTURE.png TEXT...\n", stderr);
        return 2;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load(argv[pictureArgument], &width, &height, &channels, 4), stbi_image_free);
    if (!pixels) {
        std::fprintf(stderr, "find-text: cannot read %s: %s\n", argv[pictureArgument],
                     stbi_failure_reason());
        return 2;
    }
    standin_host::Framebuffer picture(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const stbi_uc* pixel =
                pixels.get() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(x)) *
                                   4;
            picture.Blend(x, y, pixel[0], pixel[1], pixel[2], 1.f);
        }
    }
    for (int i = pictureArgument + 1; i < argc; ++i) {
        const auto box =
            canvasText ? FindCanvasText(picture, argv[i]) : FindScreenText(picture, argv[i]);
        if (box) {
            std::printf("%d %d %d %d\n", box->x, box->y, box->width, box->height);
        } else {
            std::puts("-");
        }
    }
    return 0;
}
