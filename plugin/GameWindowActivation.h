#pragma once

#include <functional>
#include <vector>

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#else
#  include "winapi/Windows.h"
#endif

class GameWrapper;

namespace tarnwick {

// The window-manager calls through which the game window asks for the foreground: Windows' own.
// Tests under Wine, which grants every request, put in front of them calls that refuse as
// Windows refuses a program in the background.
struct ForegroundCalls {
    std::function<BOOL(HWND)> setForegroundWindow = SetForegroundWindow;
    std::function<HWND()> getForegroundWindow = GetForegroundWindow;
    std::function<SHORT(int)> getAsyncKeyState = GetAsyncKeyState;
    std::function<UINT(UINT, LPINPUT, int)> sendInput = SendInput;
    std::function<BOOL(PFLASHWINFO)> flashWindowEx = FlashWindowEx;
};

// A replay request comes from a web page, so the browser is in front when it arrives. This
// brings the game's main window, found among the top-level windows of this process by its
// title, to the foreground and restores it if it is minimised. Where Windows keeps the game
// behind the program in use, the game thread (through game) flashes the window's taskbar
// button, unless the user has brought the game forward meanwhile, and one console line says so.
// Nothing is reported when no such window exists. Returns without waiting for the game thread;
// an ALT key release that blocked input kept out is tried again on the game thread's frames.
void ActivateGameWindow(GameWrapper& game, const ForegroundCalls& calls = {});

// The top-level windows of this process, in the order Windows enumerates them; empty when the
// enumeration fails.
std::vector<HWND> CollectProcessWindows();

// What CollectWindowCallback is given, through its LPARAM, during one enumeration.
struct WindowEnumerationContext {
    DWORD processId = 0;
    std::vector<HWND> windows;
};

// Appends the window to the WindowEnumerationContext when it belongs to that context's process.
// Always returns TRUE, so that every top-level window is visited.
BOOL CALLBACK CollectWindowCallback(HWND window, LPARAM context);

}  // namespace tarnwick
