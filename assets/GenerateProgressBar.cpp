// Writes the download overlay's picture: generate_progress_bar <output.png>
#include <cstdio>
#include <exception>

#include "assets/ProgressBarArt.h"
#include "pngfile/PngFile.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        // argc can be 0, and argv[0] is then null, which %s must not be given; hence the fixed
        // name.
        std::fprintf(stderr, "usage: %s <output.png>\n",
                     argc > 0 ? argv[0] : "generate_progress_bar");
        return 2;
    }
    const RgbaPicture picture = DrawProgressBarPicture();
    try {
        WriteRgbaPng(argv[1], picture.width, picture.height, picture.pixels);
    } catch (const std::exception& error) {
        // A failed write exits with 1 and a wrong command line with 2, so a calling script can
        // tell them apart.
        std::fprintf(stderr, "Could not write the progress bar picture: %s\n", error.what());
        return 1;
    }
    return 0;
}
