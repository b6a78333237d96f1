#pragma once

#include <string>
#include <vector>

namespace standin_host {

// One filled rectangle of a laid-out text, in pixels from the text's top-left corner.
struct TextRect {
    float left = 0.f;
    float top = 0.f;
    float right = 0.f;
    float bottom = 0.f;
};

// Text in the stb_easy_font bitmap font, scaled, with its top-left corner at the top-left of
// the ink: so the size is exactly the box of what is drawn, which lets a caller centre a label
// on a point by its measured size.
struct TextLayout {
    std::vector<TextRect> rects;
    float width = 0.f;
    float height = 0.f;
};

// The font covers printable ASCII and line feeds; every other byte is drawn as '?'.
TextLayout LayOutText(const std::string& text, float xScale, float yScale);

}  // namespace standin_host
