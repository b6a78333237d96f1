// Writes the download overlay's picture: generate_progress_bar <output.png>
#include <cstdio>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wconversion"
#  pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif

#include "assets/ProgressBarArt.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.png>\n", argc > 0 ? argv[0] : "generate_progress_bar");
        return 2;
    }
    const RgbaPicture picture = DrawProgressBarPicture();
    if (stbi_write_png(argv[1], picture.width, picture.height, 4, picture.pixels.data(),
                       picture.width * 4) == 0) {
        std::fprintf(stderr, "Could not write the progress bar picture to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
