#pragma once

#include <functional>
#include <string>

#include <imgui.h>

// What one frame of a settings panel showed.
struct PanelFrame {
    std::string text;  // the panel's text as Dear ImGui logs it; a checkbox reads "[x]" or "[ ]"
    bool checkMarkDrawn = false;  // vertices in the check mark's colour are in the draw data
    ImVec2 lastItemMin;           // top left of the panel's last item
    ImVec2 lastItemSize;          // of the panel's last item
    ImVec2 checkboxCentre;        // where a panel that starts with a checkbox has its box
};

// A Dear ImGui context as a host keeps one, without a screen: fonts built, a mouse the test
// moves, and each frame one window holding the panel.
class HeadlessUi {
public:
    HeadlessUi();
    ~HeadlessUi();
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    ImGuiContext* Context() const { return context; }

    // One frame, with the panel drawn by drawPanel inside a window of the given title.
    PanelFrame Draw(const std::string& title, const std::function<void()>& drawPanel,
                    bool mouseDown = false);
    // Three frames: the mouse moves onto the point, presses, and releases there.
    void Click(const std::string& title, const std::function<void()>& drawPanel, ImVec2 point);

private:
    ImGuiContext* context;
    ImVec2 mouse;
    std::string clipboard;  // where LogFinish puts the logged text
};
