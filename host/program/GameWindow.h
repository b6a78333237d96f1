#pragma once

#include "host/program/ConsoleOutput.h"
#include "winapi/Windows.h"

namespace standin_host {

// The game's main window, as the plugin finds it among this process's top-level windows.
// While it exists, every time it is brought to the front the console says so.
class GameWindow {
public:
    static constexpr const wchar_t* kTitle = L"Pitchroar (64-bit, DX11, Cooked)";

    explicit GameWindow(ConsoleOutput& console);
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    HWND Handle() const { return window; }

private:
    HWND window;
};

}  // namespace standin_host
