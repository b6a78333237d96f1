#pragma once

#include <cfloat>

#include <imgui.h>

namespace standin_host {

// One input event for the host's settings window, in canvas pixels, as the game window or a
// console command makes it. Keys are Dear ImGui's own (ImGuiKey_), which each window system's
// code maps its keys to.
struct UiEvent {
    enum class Kind { kMouseMove, kMouseButton, kMouseWheel, kKey, kText };

    Kind kind = Kind::kMouseMove;
    float x = 0.f;               // kMouseMove
    float y = 0.f;               // kMouseMove; kMouseWheel: notches, positive away from the user
    int code = 0;                // kMouseButton: 0 left, 1 right, 2 middle; kKey: an ImGuiKey_
    bool down = false;           // kMouseButton, kKey
    unsigned int character = 0;  // kText: a Unicode code point

    static UiEvent MouseMove(float toX, float toY) {
        return {Kind::kMouseMove, toX, toY, 0, false, 0};
    }
    // A move to pixel (x, y) of a window that shows the canvas stretched to its own size: to
    // where the centre of that pixel falls on the canvas; off the canvas while the window shows
    // nothing (minimised).
    static UiEvent MouseMoveInWindow(int x, int y, int windowWidth, int windowHeight,
                                     int canvasWidth, int canvasHeight) {
        if (windowWidth <= 0 || windowHeight <= 0) {
            return MouseMove(-FLT_MAX, -FLT_MAX);
        }
        return MouseMove((static_cast<float>(x) + 0.5f) * static_cast<float>(canvasWidth) /
                             static_cast<float>(windowWidth),
                         (static_cast<float>(y) + 0.5f) * static_cast<float>(canvasHeight) /
                             static_cast<float>(windowHeight));
    }
    static UiEvent MouseButton(int button, bool pressed) {
        return {Kind::kMouseButton, 0.f, 0.f, button, pressed, 0};
    }
    static UiEvent MouseWheel(float notches) {
        return {Kind::kMouseWheel, 0.f, notches, 0, false, 0};
    }
    static UiEvent Key(ImGuiKey key, bool pressed) {
        return {Kind::kKey, 0.f, 0.f, key, pressed, 0};
    }
    static UiEvent Text(unsigned int codePoint) {
        return {Kind::kText, 0.f, 0.f, 0, false, codePoint};
    }
};

}  // namespace standin_host
