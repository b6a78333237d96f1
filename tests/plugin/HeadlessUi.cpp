#include "HeadlessUi.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <map>
#include <utility>

namespace {

// A colour nothing else in the default style uses, so that vertices of it are the check mark.
constexpr ImU32 kCheckMarkColour = IM_COL32(255, 0, 255, 255);

bool DrawDataHasColour(const ImDrawData& data, ImU32 colour) {
    constexpr ImU32 kRgb = IM_COL32(255, 255, 255, 0);  // anti-aliased fringes fade the alpha only
    for (int list = 0; list < data.CmdListsCount; ++list) {
        for (const ImDrawVert& vertex : data.CmdLists[list]->VtxBuffer) {
            if ((vertex.col & kRgb) == (colour & kRgb)) {
                return true;
            }
        }
    }
    return false;
}

// Dear ImGui ends logged lines with "\r\n" on Windows and "\n" elsewhere.
std::string WithPlainNewlines(std::string text) {
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        text.erase(at, 1);
    }
    return text;
}

}  // namespace

HeadlessUi::HeadlessUi() : context(ImGui::CreateContext()), mouse(-FLT_MAX, -FLT_MAX) {
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no imgui.ini left in the working folder
    // Narrower than the panel's help text, as a host's settings window may be: text that
    // should not wrap shows it.
    io.DisplaySize = ImVec2(400, 300);
    io.DeltaTime = 1.f / 60.f;
    io.ClipboardUserData = &clipboard;
    io.SetClipboardTextFn = [](void* target, const char* text) {
        *static_cast<std::string*>(target) = text;
    };
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ImGui::GetStyle().Colors[ImGuiCol_CheckMark] = ImGui::ColorConvertU32ToFloat4(kCheckMarkColour);
}

HeadlessUi::~HeadlessUi() { ImGui::DestroyContext(context); }

void HeadlessUi::Resize(ImVec2 size) { ImGui::GetIO().DisplaySize = size; }

PanelFrame HeadlessUi::Draw(const std::string& title, const std::function<void()>& drawPanel,
                            bool mouseDown) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse;
    io.MouseDown[0] = mouseDown;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin(title.c_str());

    PanelFrame frame;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float box = ImGui::GetFrameHeight();
    frame.checkboxCentre = ImVec2(start.x + box / 2, start.y + box / 2);
    clipboard.clear();
    if (logText) {
        ImGui::LogToClipboard();
    }
    drawPanel();
    frame.lastItemMin = ImGui::GetItemRectMin();
    frame.lastItemSize = ImGui::GetItemRectSize();
    if (logText) {
        ImGui::LogFinish();
        frame.text = WithPlainNewlines(clipboard);
    }

    ImGui::End();
    ImGui::Render();
    frame.checkMarkDrawn = DrawDataHasColour(*ImGui::GetDrawData(), kCheckMarkColour);
    return frame;
}

void HeadlessUi::MoveMouseAway() { mouse = ImVec2(-FLT_MAX, -FLT_MAX); }

void HeadlessUi::Click(const std::string& title, const std::function<void()>& drawPanel,
                       ImVec2 point) {
    mouse = point;
    Draw(title, drawPanel, false);  // hovered first: a press counts only on a hovered item
    Draw(title, drawPanel, true);
    Draw(title, drawPanel, false);  // a checkbox toggles on release
    MoveMouseAway();
}

std::optional<ImVec4> DrawnLine::Find(const std::string& part) const {
    const std::size_t at = text.find(part);
    if (part.empty() || at == std::string::npos) {
        return std::nullopt;
    }
    return ImVec4(edges[at], top, edges[at + part.size()], top + ImGui::GetFontSize());
}

std::vector<DrawnLine> HeadlessUi::DrawnLines() const {
    // A glyph is drawn as a quad whose first corner has the glyph's top-left texture
    // coordinates and whose third its bottom-right ones.
    const ImFont& font = *ImGui::GetFont();
    std::map<std::pair<float, float>, const ImFontGlyph*> glyphs;
    for (const ImFontGlyph& glyph : font.Glyphs) {
        if (glyph.Visible) {
            glyphs.emplace(std::make_pair(glyph.U0, glyph.V0), &glyph);
        }
    }
    struct Placed {
        float top;
        float left;
        const ImFontGlyph* glyph;
    };
    std::vector<Placed> placed;
    const ImDrawData& data = *ImGui::GetDrawData();
    for (int list = 0; list < data.CmdListsCount; ++list) {
        const ImVector<ImDrawVert>& vertices = data.CmdLists[list]->VtxBuffer;
        for (int at = 0; at + 3 < vertices.Size; ++at) {
            const ImDrawVert& first = vertices[at];
            const auto found = glyphs.find(std::make_pair(first.uv.x, first.uv.y));
            if (found == glyphs.end()) {
                continue;
            }
            const ImFontGlyph& glyph = *found->second;
            // A glyph cut by a clip rectangle (a descender below a button's frame) is drawn with
            // its far corner moved in.
            const ImDrawVert& third = vertices[at + 2];
            if (third.uv.x <= glyph.U0 || third.uv.x > glyph.U1 || third.uv.y <= glyph.V0 ||
                third.uv.y > glyph.V1) {
                continue;
            }
            placed.push_back({std::round(first.pos.y - glyph.Y0), first.pos.x - glyph.X0, &glyph});
            at += 3;
        }
    }
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    std::vector<DrawnLine> lines;
    float end = 0;
    for (const Placed& glyph : placed) {
        if (lines.empty() || lines.back().top != glyph.top) {
            if (!lines.empty()) {
                lines.back().edges.push_back(end);  // where its last character ends
            }
            lines.push_back(DrawnLine{{}, glyph.top, {}});
        } else if (glyph.left > end + 0.5f) {
            lines.back().text += ' ';  // spaces draw nothing: a gap stands for them
            lines.back().edges.push_back(end);
        }
        DrawnLine& line = lines.back();
        // The default font's glyphs are all below U+0100: one UTF-8 byte or two.
        const unsigned int codepoint = glyph.glyph->Codepoint;
        if (codepoint < 0x80) {
            line.text += static_cast<char>(codepoint);
            line.edges.push_back(glyph.left);
        } else {
            line.text += static_cast<char>(0xC0 | (codepoint >> 6));
            line.text += static_cast<char>(0x80 | (codepoint & 0x3Fu));
            line.edges.push_back(glyph.left);
            line.edges.push_back(glyph.left);
        }
        end = glyph.left + glyph.glyph->AdvanceX;
    }
    if (!lines.empty()) {
        lines.back().edges.push_back(end);
    }
    return lines;
}

std::optional<DrawnLine> HeadlessUi::DrawnLineWith(const std::string& text) const {
    for (DrawnLine& line : DrawnLines()) {
        if (line.text.find(text) != std::string::npos) {
            return std::move(line);
        }
    }
    return std::nullopt;
}
