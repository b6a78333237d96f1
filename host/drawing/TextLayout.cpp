#include "host/drawing/TextLayout.h"

#include <algorithm>
#include <limits>

#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wconversion"
#  pragma GCC diagnostic ignored "-Wsign-conversion"
#  pragma GCC diagnostic ignored "-Wunused-function"
#  pragma GCC diagnostic ignored "-Wcast-align"
#endif
#include <stb/stb_easy_font.h>
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif

namespace standin_host {

namespace {

// The font's table has entries for ' ' to '~' only; indexing it with any other byte reads
// outside it.
std::string ToFontCharacters(const std::string& text) {
    std::string printable = text;
    for (char& c : printable) {
        if (c == '\t') {
            c = ' ';
        } else if (c != '\n' && (c < ' ' || c > '~')) {
            c = '?';
        }
    }
    return printable;
}

// stb_easy_font's vertices: x, y, z as floats, then four colour bytes; four per quad.
struct Vertex {
    float x;
    float y;
    float z;
    unsigned char colour[4];
};
static_assert(sizeof(Vertex) == 16, "stb_easy_font writes 16-byte vertices");

std::vector<Vertex> FontQuads(std::string printable) {
    // The font truncates silently when the buffer is full, so grow until a quad to spare is left.
    std::vector<Vertex> vertices(printable.size() * 32 + 8);
    for (;;) {
        const int capacity = static_cast<int>(vertices.size() * sizeof(Vertex));
        const int quads =
            stb_easy_font_print(0.f, 0.f, printable.data(), nullptr, vertices.data(), capacity);
        if (static_cast<std::size_t>(quads) * 4 + 4 <= vertices.size()) {
            vertices.resize(static_cast<std::size_t>(quads) * 4);
            return vertices;
        }
        vertices.resize(vertices.size() * 2);
    }
}

}  // namespace

TextLayout LayOutText(const std::string& text, float xScale, float yScale) {
    const std::vector<Vertex> vertices = FontQuads(ToFontCharacters(text));
    TextLayout layout;
    if (vertices.empty() || !(xScale > 0.f) || !(yScale > 0.f)) {
        return layout;
    }
    float inkLeft = std::numeric_limits<float>::max();
    float inkTop = std::numeric_limits<float>::max();
    float inkRight = std::numeric_limits<float>::lowest();
    float inkBottom = std::numeric_limits<float>::lowest();
    for (std::size_t i = 0; i < vertices.size(); i += 4) {
        // Corners 0 and 2 of each quad are its top-left and bottom-right.
        inkLeft = std::min(inkLeft, vertices[i].x);
        inkTop = std::min(inkTop, vertices[i].y);
        inkRight = std::max(inkRight, vertices[i + 2].x);
        inkBottom = std::max(inkBottom, vertices[i + 2].y);
    }
    for (std::size_t i = 0; i < vertices.size(); i += 4) {
        layout.rects.push_back(
            {(vertices[i].x - inkLeft) * xScale, (vertices[i].y - inkTop) * yScale,
             (vertices[i + 2].x - inkLeft) * xScale, (vertices[i + 2].y - inkTop) * yScale});
    }
    layout.width = (inkRight - inkLeft) * xScale;
    layout.height = (inkBottom - inkTop) * yScale;
    return layout;
}

}  // namespace standin_host
