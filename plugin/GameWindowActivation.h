#pragma once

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

namespace tarnwick {

// A replay request comes from a web page, so the browser is in front when it arrives. This
// brings the game's main window, found among the top-level windows of this process by its
// title, to the foreground and restores it if it is minimised. Nothing is reported when no
// such window exists or Windows refuses: the replay is opened all the same.
void ActivateGameWindow();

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
