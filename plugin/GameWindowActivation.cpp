#include "plugin/GameWindowActivation.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick {

namespace {

// The game's main window carries this text in its title, possibly among other words.
constexpr std::wstring_view kGameWindowTitle = L"Pitchroar (64-bit, DX11, Cooked)";

// The window's title, read without a message: GetWindowTextW would send WM_GETTEXT to the
// thread that owns the window (the game's) and wait for it, and the game thread may be waiting
// for this thread (in the plugin's destructor, which stops the server). A buffer that comes
// back full may have cut the title, so it grows and the title is read again.
std::wstring WindowTitle(HWND window) {
    constexpr std::size_t kLongestTitle = 32 * 1024;
    std::vector<wchar_t> title(256, L'\0');
    while (true) {
        const int length =
            InternalGetWindowText(window, title.data(), static_cast<int>(title.size()));
        const auto read = static_cast<std::size_t>(length > 0 ? length : 0);
        if (read + 1 < title.size() || title.size() >= kLongestTitle) {
            return std::wstring(title.data(), read);
        }
        title.assign(title.size() * 2, L'\0');
    }
}

}  // namespace

void ActivateGameWindow() {
    for (HWND window : CollectProcessWindows()) {
        if (WindowTitle(window).find(kGameWindowTitle) != std::wstring::npos) {
            // In front first, then restored: restoring alone would leave a minimised game
            // behind the browser. Only a minimised window is restored, so that a maximised game
            // stays maximised. The show is asynchronous: ShowWindow would wait for the game
            // thread. Windows may refuse either request; the replay is opened all the same, so
            // neither result matters.
            SetForegroundWindow(window);
            if (IsIconic(window)) {
                ShowWindowAsync(window, SW_RESTORE);
            }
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
