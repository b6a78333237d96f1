// find-text PICTURE.png TEXT...: where each text stands in a screenshot of the stand-in host,
// for the end-to-end suite, which drives the host's settings window through its console. Prints
// one line per text, in order: "X Y WIDTH HEIGHT" of its box, or "-" where it is not shown.
// Exits 2 when the picture cannot be read.

#include <cstdio>
#include <memory>

#define STBI_ONLY_PNG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "ScreenText.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: find-text PICTURE.png TEXT...\n", stderr);
        return 2;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load(argv[1], &width, &height, &channels, 4), stbi_image_free);
    if (!pixels) {
        std::fprintf(stderr, "find-text: cannot read %s: %s\n", argv[1], stbi_failure_reason());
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
    for (int i = 2; i < argc; ++i) {
        if (const auto box = FindScreenText(picture, argv[i])) {
            std::printf("%d %d %d %d\n", box->x, box->y, box->width, box->height);
        } else {
            std::puts("-");
        }
    }
    return 0;
}
