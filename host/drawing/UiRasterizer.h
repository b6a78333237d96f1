#pragma once

#include <cstdint>
#include <vector>

#include <imgui.h>

#include "host/drawing/Framebuffer.h"

namespace standin_host {

// The picture Dear ImGui's draw commands sample from (its font atlas): RGBA rows, top row first.
struct UiTexture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// The font atlas of the current Dear ImGui context, built as RGBA if it is not yet, as a texture
// for DrawUi: text and filled shapes all sample it.
UiTexture FontAtlasTexture();

// Draws Dear ImGui's draw data into a picture of the screen, in software: the triangles of each
// command, cut to its clip rectangle, coloured by their vertices (interpolated), textured from
// `texture` with the nearest texel, and blended over what is there. Commands with a callback are
// a renderer's own business and are left out.
//
// Software, and the same code on both systems, because the Windows host runs under Wine's null
// graphics driver in the tests, which has no OpenGL: one path gives the same pixels on Linux and
// under Wine, so that a screenshot of either host shows exactly what Dear ImGui laid out, and
// tests can find its text in it pixel for pixel.
void DrawUi(const ImDrawData& data, const UiTexture& texture, Framebuffer& target);

}  // namespace standin_host
