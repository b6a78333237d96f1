#include "plugin/GameWindowActivation.h"

#include <cstddef>
#include <string_view>
#include <utility>

namespace tarnwick {

namespace {

// The game's main window carries this text in its title, possibly among other words.
constexpr std::wstring_view kGameWindowTitle = L"Pitchroar (64-bit, DX11, Cooked)";

bool HasGameWindowTitle(HWND window) {
    // One more than the length for the terminating zero, which GetWindowTextW always writes
    // and counts against the buffer size. The buffer starts zero-filled, so a title that has
    // become shorter since its length was read still ends in a zero.
    const int capacity = GetWindowTextLengthW(window) + 1;
    std::vector<wchar_t> title(static_cast<std::size_t>(capacity), L'\0');
    GetWindowTextW(window, title.data(), capacity);
    return std::wstring_view(title.data()).find(kGameWindowTitle) != std::wstring_view::npos;
}

}  // namespace

void ActivateGameWindow() {
    for (HWND window : CollectProcessWindows()) {
        if (HasGameWindowTitle(window)) {
            // In front first, then restored: restoring alone would leave a minimised game
            // behind the browser. Windows may refuse either request; the replay is opened all
            // the same, so neither result matters.
            SetForegroundWindow(window);
            ShowWindow(window, SW_RESTORE);
            return;
        }
    }
}

std::vector<HWND> CollectProcessWindows() {
    WindowEnumerationContext context;
    context.processId = GetCurrentProcessId();
    if (EnumWindows(CollectWindowCallback, reinterpret_cast<LPARAM>(&context)) == FALSE) {
        // Whatever was gathered before the failure may be a part of the list only.
        return {};
    }
    return std::move(context.windows);
}

BOOL CALLBACK CollectWindowCallback(HWND window, LPARAM context) {
    auto& enumeration = *reinterpret_cast<WindowEnumerationContext*>(context);
    DWORD windowProcessId = 0;
    GetWindowThreadProcessId(window, &windowProcessId);
    if (windowProcessId == enumeration.processId) {
        enumeration.windows.push_back(window);
    }
    return TRUE;
}

}  // namespace tarnwick
