#pragma once

#include <memory>

#include "host/console/ConsoleOutput.h"
#include "host/game/GameLoop.h"
#include "host/settings/SettingsWindow.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include "winapi/Windows.h"
#endif

namespace standin_host {

// The game's main window, as the plugin finds it among this process's top-level windows.
// While it exists, the console says when it is brought to the front: on Windows when the window
// manager reports it as the foreground window where it was not a frame before, on Linux when the
// stand-in grants a request for it or the user clicks it. On Windows it is a real window of the
// game thread that shows every frame of the game canvas; on Linux, a window of the Win32
// stand-in, shown on the display by a real window (DisplayWindow) where there is one. Either
// real window passes its mouse and keys to the settings window, and closing it stops the host as
// closing the game does. Made and destroyed by the controlling thread.
class GameWindow {
public:
    static constexpr const wchar_t* kTitle = L"Pitchroar (64-bit, DX11, Cooked)";
    // Why the host stops when the user closes the window.
    static constexpr const char* kClosedReason = "game window closed";

    // onDisplay: on Linux, whether to show the game screen in a window on the display too (where
    // there is one); on Windows the window is always real.
    GameWindow(ConsoleOutput& console, GameLoop& gameLoop, SettingsWindow& settings,
               bool onDisplay = true);
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    HWND Handle() const { return window; }

private:
    // What each system's window needs beyond its handle; defined by its source file.
    struct Platform;

    HWND window = nullptr;
    std::unique_ptr<Platform> platform;
    GameLoop& loop;
};

}  // namespace standin_host
