#include "HeadlessUi.h"

#include <cfloat>
#include <cstddef>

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
    ImGui::LogToClipboard();
    drawPanel();
    frame.lastItemMin = ImGui::GetItemRectMin();
    frame.lastItemSize = ImGui::GetItemRectSize();
    ImGui::LogFinish();
    frame.text = WithPlainNewlines(clipboard);

    ImGui::End();
    ImGui::Render();
    frame.checkMarkDrawn = DrawDataHasColour(*ImGui::GetDrawData(), kCheckMarkColour);
    return frame;
}

void HeadlessUi::Click(const std::string& title, const std::function<void()>& drawPanel,
                       ImVec2 point) {
    mouse = point;
    Draw(title, drawPanel, false);  // hovered first: a press counts only on a hovered item
    Draw(title, drawPanel, true);
    Draw(title, drawPanel, false);  // a checkbox toggles on release
    mouse = ImVec2(-FLT_MAX, -FLT_MAX);
}
