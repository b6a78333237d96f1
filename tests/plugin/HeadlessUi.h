#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

// What one frame of a settings panel showed.
struct PanelFrame {
    // The panel's text as Dear ImGui logs it, while LogText is on; a checkbox reads "[x]" or
    // "[ ]".
    std::string text;
    bool checkMarkDrawn = false;  // vertices in the check mark's colour are in the draw data
    ImVec2 lastItemMin;           // top left of the panel's last item
    ImVec2 lastItemSize;          // of the panel's last item
    ImVec2 checkboxCentre;        // where a panel that starts with a checkbox has its box
};

// One line of text as a frame drew it, read back from the glyphs in its draw data: what a
// player sees, the rows in view only. Texts that stand side by side on one line, such as the
// cells of a table's row, read as one line with a space between them.
struct DrawnLine {
    std::string text;
    float top = 0;
    // Where each character of text starts, and where the last ends.
    std::vector<float> edges;

    // The box of the first place the part stands in the line, or nothing.
    std::optional<ImVec4> Find(const std::string& part) const;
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
    // Whether frames log the panel's text into PanelFrame::text; on at first. Dear ImGui's
    // list clipper draws every row of a list while it logs, so frames of a long list are
    // read through DrawnLines instead.
    void LogText(bool on) { logText = on; }
    // The screen, and with it the panel's window; 400 by 300 at first.
    void Resize(ImVec2 size);

    // One frame, with the panel drawn by drawPanel inside a window of the given title.
    PanelFrame Draw(const std::string& title, const std::function<void()>& drawPanel,
                    bool mouseDown = false);
    // Where the mouse is in the frames drawn from now on: on the point, or off the screen.
    void MoveMouse(ImVec2 point) { mouse = point; }
    void MoveMouseAway();
    // Three frames: the mouse moves onto the point, presses, and releases there.
    void Click(const std::string& title, const std::function<void()>& drawPanel, ImVec2 point);
    // The lines of text the last frame drew, top to bottom.
    std::vector<DrawnLine> DrawnLines() const;
    // The first of them that holds the text.
    std::optional<DrawnLine> DrawnLineWith(const std::string& text) const;

private:
    ImGuiContext* context;
    ImVec2 mouse;
    std::string clipboard;  // where LogFinish puts the logged text
    bool logText = true;
};
