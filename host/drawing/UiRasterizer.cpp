#include "host/drawing/UiRasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace standin_host {

namespace {

struct Point {
    float x;
    float y;
};

// Twice the signed area of (a, b, p): positive when p is right of a→b on a screen whose y
// grows downwards, so positive for every point inside a clockwise triangle.
float Edge(Point a, Point b, Point p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// A pixel whose centre lies exactly on an edge shared by two triangles belongs to one of them
// only: the one for which the edge is a top edge or a left edge (in a clockwise triangle, a top
// edge runs to the right along a row, a left edge runs upwards). Dear ImGui's quads are two
// triangles that share a diagonal, and their anti-aliased fringes share edges with the shapes
// they fringe: blended twice, such a pixel would come out darker or lighter than either.
bool TopOrLeft(Point a, Point b) { return (a.y == b.y && b.x > a.x) || b.y < a.y; }

bool Covers(float weight, Point a, Point b) {
    return weight > 0.f || (weight == 0.f && TopOrLeft(a, b));
}

// A whole pixel coordinate kept within [low, high] while still a float: drawn coordinates may be
// anything, NaN included, and one beyond an int's range has no int.
int PixelWithin(float whole, int low, int high) {
    if (!(whole > static_cast<float>(low))) {
        return low;
    }
    if (whole >= static_cast<float>(high)) {
        return high;
    }
    return static_cast<int>(whole);
}

float Channel(ImU32 colour, int shift) { return static_cast<float>((colour >> shift) & 0xFFu); }

struct ClipBox {
    int left;
    int top;
    int right;   // exclusive
    int bottom;  // exclusive
};

void DrawTriangle(const ImDrawVert& first, const ImDrawVert& second, const ImDrawVert& third,
                  ImVec2 origin, const ClipBox& clip, const UiTexture& texture,
                  Framebuffer& target) {
    const ImDrawVert* vertex[3] = {&first, &second, &third};
    Point at[3];
    for (int i = 0; i < 3; ++i) {
        at[i] = {vertex[i]->pos.x - origin.x, vertex[i]->pos.y - origin.y};
    }
    float area = Edge(at[0], at[1], at[2]);
    if (area == 0.f || !std::isfinite(area)) {
        return;
    }
    if (area < 0.f) {
        // Either winding is drawn; the edge tests below want a clockwise one.
        std::swap(at[1], at[2]);
        std::swap(vertex[1], vertex[2]);
        area = -area;
    }
    const float minX = std::min({at[0].x, at[1].x, at[2].x});
    const float maxX = std::max({at[0].x, at[1].x, at[2].x});
    const float minY = std::min({at[0].y, at[1].y, at[2].y});
    const float maxY = std::max({at[0].y, at[1].y, at[2].y});
    const int left = PixelWithin(std::floor(minX), clip.left, clip.right);
    const int right = PixelWithin(std::ceil(maxX), clip.left, clip.right);
    const int top = PixelWithin(std::floor(minY), clip.top, clip.bottom);
    const int bottom = PixelWithin(std::ceil(maxY), clip.top, clip.bottom);

    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const Point centre{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
            const float w0 = Edge(at[1], at[2], centre);
            const float w1 = Edge(at[2], at[0], centre);
            const float w2 = Edge(at[0], at[1], centre);
            if (!Covers(w0, at[1], at[2]) || !Covers(w1, at[2], at[0]) ||
                !Covers(w2, at[0], at[1])) {
                continue;
            }
            const float weight[3] = {w0 / area, w1 / area, w2 / area};
            float u = 0.f;
            float v = 0.f;
            float colour[4] = {0.f, 0.f, 0.f, 0.f};
            for (int i = 0; i < 3; ++i) {
                u += weight[i] * vertex[i]->uv.x;
                v += weight[i] * vertex[i]->uv.y;
                for (int channel = 0; channel < 4; ++channel) {
                    colour[channel] +=
                        weight[i] * Channel(vertex[i]->col, IM_COL32_R_SHIFT + 8 * channel);
                }
            }
            const int texelX = std::clamp(static_cast<int>(u * static_cast<float>(texture.width)),
                                          0, texture.width - 1);
            const int texelY = std::clamp(static_cast<int>(v * static_cast<float>(texture.height)),
                                          0, texture.height - 1);
            const std::size_t texel =
                (static_cast<std::size_t>(texelY) * static_cast<std::size_t>(texture.width) +
                 static_cast<std::size_t>(texelX)) *
                4;
            const auto sample = [&](int channel) {
                return static_cast<float>(texture.rgba[texel + static_cast<std::size_t>(channel)]) /
                       255.f;
            };
            target.Blend(x, y, colour[0] * sample(0), colour[1] * sample(1), colour[2] * sample(2),
                         colour[3] / 255.f * sample(3));
        }
    }
}

}  // namespace

UiTexture FontAtlasTexture() {
    unsigned char* pixels = nullptr;
    UiTexture atlas;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &atlas.width, &atlas.height);
    atlas.rgba.assign(pixels, pixels + static_cast<std::ptrdiff_t>(atlas.width) * atlas.height * 4);
    return atlas;
}

void DrawUi(const ImDrawData& data, const UiTexture& texture, Framebuffer& target) {
    if (texture.width <= 0 || texture.height <= 0 ||
        texture.rgba.size() != static_cast<std::size_t>(texture.width) *
                                   static_cast<std::size_t>(texture.height) * 4) {
        return;
    }
    const ImVec2 origin = data.DisplayPos;
    for (int list = 0; list < data.CmdListsCount; ++list) {
        const ImDrawList& commands = *data.CmdLists[list];
        for (const ImDrawCmd& command : commands.CmdBuffer) {
            if (command.UserCallback != nullptr) {
                continue;
            }
            const ClipBox clip{
                PixelWithin(std::floor(command.ClipRect.x - origin.x), 0, target.Width()),
                PixelWithin(std::floor(command.ClipRect.y - origin.y), 0, target.Height()),
                PixelWithin(std::ceil(command.ClipRect.z - origin.x), 0, target.Width()),
                PixelWithin(std::ceil(command.ClipRect.w - origin.y), 0, target.Height()),
            };
            if (clip.left >= clip.right || clip.top >= clip.bottom) {
                continue;
            }
            // Indices and vertices come from whoever drew: none is read beyond its buffer. The
            // sums are taken in 64 bits, as offsets and counts near the top of their 32 would
            // wrap around to small numbers, and the indices read from there would lie before
            // the buffer.
            const auto indices = static_cast<std::uint64_t>(commands.IdxBuffer.Size);
            const std::uint64_t end = std::min(
                std::uint64_t{command.IdxOffset} + std::uint64_t{command.ElemCount}, indices);
            for (std::uint64_t index = command.IdxOffset; index + 3 <= end; index += 3) {
                const auto vertexAt = [&](std::uint64_t offset) -> const ImDrawVert* {
                    const std::uint64_t vertex =
                        std::uint64_t{command.VtxOffset} +
                        commands.IdxBuffer[static_cast<int>(index + offset)];
                    return vertex < static_cast<std::uint64_t>(commands.VtxBuffer.Size)
                               ? &commands.VtxBuffer[static_cast<int>(vertex)]
                               : nullptr;
                };
                const ImDrawVert* a = vertexAt(0);
                const ImDrawVert* b = vertexAt(1);
                const ImDrawVert* c = vertexAt(2);
                if (a != nullptr && b != nullptr && c != nullptr) {
                    DrawTriangle(*a, *b, *c, origin, clip, texture, target);
                }
            }
        }
    }
}

}  // namespace standin_host
