/*
 * Finds where a text stands in a rendered picture by drawing the same text alone and looking for
 * that pattern of pixels. There is one search for text drawn by Dear ImGui, in white at one size,
 * and one for text drawn on the host's canvas, in any single colour and at whole scales from 1 to
 * 8. Both line up the pattern's first lit pixel with each possible pixel of the picture, then
 * compare the whole box. They return the first match from the top, or nothing.
 */
#include "ScreenText.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

#include <imgui.h>

#include "host/drawing/SoftwareCanvas.h"
#include "host/drawing/UiRasterizer.h"

namespace {

using standin_host::Framebuffer;
using standin_host::Rgba;

// Dear ImGui's default text colour, drawn over any background at full strength: the default
// font is a pixel font, whose glyphs have no partly lit pixels.
bool IsTextColour(Rgba pixel) { return pixel.r == 255 && pixel.g == 255 && pixel.b == 255; }

// A pixel that text of the default colour has not lit; kept apart from IsTextColour so that a
// picture with lighter pixels around the text (a bright button) is no false match.
bool IsUnlit(Rgba pixel) { return pixel.r < 200 || pixel.g < 200 || pixel.b < 200; }

// The box's position stays unset here; a search copies the box and fills in where it was found.
struct Reference {
    TextBox box;               // width and height as laid out
    Framebuffer pixels{1, 1};  // the text drawn at (0, 0), white on black
};

// Draws in a context of its own, so that the caller's interface state and fonts are untouched, and
// makes the caller's context current again at the end.
Reference DrawAlone(const std::string& text) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    // Keeps Dear ImGui from reading or writing a settings file for this short-lived context.
    io.IniFilename = nullptr;
    // Comes before the measuring and NewFrame, which both need a font in the atlas.
    const standin_host::UiTexture font = standin_host::FontAtlasTexture();
    const ImVec2 size =
        io.Fonts->Fonts[0]->CalcTextSizeA(io.Fonts->Fonts[0]->FontSize, FLT_MAX, 0.f, text.c_str());
    Reference reference;
    reference.box.width = static_cast<int>(std::ceil(size.x));
    reference.box.height = static_cast<int>(std::ceil(size.y));
    io.DisplaySize = ImVec2(size.x + 1, size.y + 1);
    io.DeltaTime = 1.f / 60.f;
    ImGui::NewFrame();
    ImGui::GetForegroundDrawList()->AddText(ImVec2(0, 0), IM_COL32_WHITE, text.c_str());
    ImGui::Render();
    reference.pixels = Framebuffer(reference.box.width, reference.box.height);
    reference.pixels.Fill({0, 0, 0, 255});
    // The draw data belongs to the context, so it must be turned into pixels before the context is
    // destroyed.
    standin_host::DrawUi(*ImGui::GetDrawData(), font, reference.pixels);
    ImGui::DestroyContext(context);
    ImGui::SetCurrentContext(previous);
    return reference;
}

Reference DrawOnCanvasAlone(const std::string& text, float scale) {
    // Used for measuring only; the real picture can be made once the size is known.
    Framebuffer measuring(1, 1);
    const Vector2F size = standin_host::SoftwareCanvas(measuring).GetStringSize(text, scale, scale);
    Reference reference;
    reference.box.width = static_cast<int>(std::ceil(size.X));
    reference.box.height = static_cast<int>(std::ceil(size.Y));
    // An empty text may measure 0 wide. The picture then still gets one pixel, while the box keeps
    // 0 and the loops over it find nothing lit.
    reference.pixels =
        Framebuffer(std::max(1, reference.box.width), std::max(1, reference.box.height));
    reference.pixels.Fill({0, 0, 0, 255});
    standin_host::SoftwareCanvas canvas(reference.pixels);
    canvas.SetColor(LinearColor{255.f, 255.f, 255.f, 255.f});
    canvas.DrawString(text, scale, scale);
    return reference;
}

// The reference's first lit pixel, row by row; none when nothing of it is visible.
std::optional<std::pair<int, int>> FirstLit(const Reference& reference) {
    for (int y = 0; y < reference.box.height; ++y) {
        for (int x = 0; x < reference.box.width; ++x) {
            if (reference.pixels.At(x, y).r > 127) {
                return std::make_pair(x, y);
            }
        }
    }
    return std::nullopt;
}

// Holds only if the colour appears exactly where the reference is lit: a lit place in another
// colour fails, and so does an unlit place in the same one. The background may otherwise be
// anything, but the whole box must lie inside the picture.
bool MatchesInColourAt(const Framebuffer& picture, const Reference& reference, Rgba colour,
                       int left, int top) {
    for (int y = 0; y < reference.box.height; ++y) {
        for (int x = 0; x < reference.box.width; ++x) {
            if (!picture.Contains(left + x, top + y)) {
                return false;
            }
            const bool lit = reference.pixels.At(x, y).r > 127;
            if ((picture.At(left + x, top + y) == colour) != lit) {
                return false;
            }
        }
    }
    return true;
}

bool MatchesAt(const Framebuffer& picture, const Reference& reference, int left, int top) {
    for (int y = 0; y < reference.box.height; ++y) {
        for (int x = 0; x < reference.box.width; ++x) {
            if (!picture.Contains(left + x, top + y)) {
                return false;
            }
            const Rgba shown = picture.At(left + x, top + y);
            const bool lit = reference.pixels.At(x, y).r > 127;
            // A pixel such as (220, 220, 220) fails either way: it is not the text colour, and it
            // is too light to count as unlit.
            if (lit ? !IsTextColour(shown) : !IsUnlit(shown)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

std::optional<TextBox> FindCanvasText(const Framebuffer& picture, const std::string& text) {
    constexpr int kLargestScale = 8;
    // Smaller scales come first, so a text shown at two sizes is found at the smaller one,
    // wherever it stands.
    for (int scale = 1; scale <= kLargestScale; ++scale) {
        const Reference reference = DrawOnCanvasAlone(text, static_cast<float>(scale));
        const auto first = FirstLit(reference);
        if (!first) {
            return std::nullopt;
        }
        const auto [firstX, firstY] = *first;
        for (int y = firstY; y < picture.Height(); ++y) {
            for (int x = firstX; x < picture.Width(); ++x) {
                // The text's colour is unknown, so the pixel under the first lit one supplies it.
                // If that one is at (1, 2) in the reference and the match is at (41, 12), the box
                // starts at (40, 10).
                if (MatchesInColourAt(picture, reference, picture.At(x, y), x - firstX,
                                      y - firstY)) {
                    TextBox found = reference.box;
                    found.x = x - firstX;
                    found.y = y - firstY;
                    return found;
                }
            }
        }
    }
    return std::nullopt;
}

std::optional<TextBox> FindScreenText(const Framebuffer& picture, const std::string& text) {
    const Reference reference = DrawAlone(text);
    // Every candidate place puts the text's first lit pixel on a pixel of the text colour.
    int firstX = -1;
    int firstY = -1;
    // The break leaves only the inner loop; the test of firstX ends the outer one.
    for (int y = 0; y < reference.box.height && firstX < 0; ++y) {
        for (int x = 0; x < reference.box.width; ++x) {
            if (reference.pixels.At(x, y).r > 127) {
                firstX = x;
                firstY = y;
                break;
            }
        }
    }
    if (firstX < 0) {
        return std::nullopt;  // nothing visible to look for
    }
    // Starting at the first lit pixel's own offset keeps the box's left and top from going below
    // 0.
    for (int y = firstY; y < picture.Height(); ++y) {
        for (int x = firstX; x < picture.Width(); ++x) {
            // The single-pixel test comes first and spares most places the comparison of the whole
            // box.
            if (IsTextColour(picture.At(x, y)) &&
                MatchesAt(picture, reference, x - firstX, y - firstY)) {
                TextBox found = reference.box;
                found.x = x - firstX;
                found.y = y - firstY;
                return found;
            }
        }
    }
    return std::nullopt;
}
