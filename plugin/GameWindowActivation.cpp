#include "plugin/GameWindowActivation.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "log/Log.h"
#include "pluginsdk.h"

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

// The first window of this process whose title carries the game's; nullptr when none does.
HWND FindGameWindow() {
    for (HWND window : CollectProcessWindows()) {
        if (WindowTitle(window).find(kGameWindowTitle) != std::wstring::npos) {
            return window;
        }
    }
    return nullptr;
}

// A key that the list of virtual-key codes leaves unassigned
// (https://learn.microsoft.com/en-us/windows/win32/inputdev/virtual-key-codes): no program
// gives it a meaning, and it makes no character.
constexpr WORD kUnassignedKey = 0xE8;

INPUT KeyInput(WORD key, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = flags;
    return input;
}

bool IsKeyDown(const ForegroundCalls& calls, int key) {
    // "If the most significant bit is set, the key is down"
    // (https://learn.microsoft.com/en-us/windows/win32/api/winuser/nf-winuser-getasynckeystate).
    return (static_cast<unsigned short>(calls.getAsyncKeyState(key)) & 0x8000U) != 0;
}

// Puts the events in, and once more those that did not go in: SendInput returns how many it
// inserted, and one that "was already blocked by another thread" inserts none. Returns the
// events still out.
std::vector<INPUT> SendAll(const ForegroundCalls& calls, std::vector<INPUT> events) {
    for (int attempt = 0; attempt < 2 && !events.empty(); ++attempt) {
        const UINT sent = calls.sendInput(static_cast<UINT>(events.size()), events.data(),
                                          static_cast<int>(sizeof(INPUT)));
        events.erase(events.begin(),
                     events.begin() +
                         static_cast<std::ptrdiff_t>(std::min<std::size_t>(sent, events.size())));
    }
    return events;
}

// Whether this thread is inside a try of an owed ALT release, and whether a try queued from
// there ran at once. A host whose Execute runs the action at once, rather than on a later frame,
// would run each try inside the one before it, and the tries would never end: the stack would
// overflow, within the call that queued the first.
thread_local bool releasingAlt = false;
thread_local bool queuedReleaseRanAtOnce = false;

// Puts in, on the game thread's frames, the rest of an ALT release that blocked input kept out:
// until it goes in, ALT stays down for every program of the desktop. A user who presses and
// releases ALT meanwhile has released it, and then nothing is left to do. On a host that runs
// queued work at once there are no later frames to try on: the release stays owed, and the
// console says how to end it.
void ReleaseAltOnTheNextFrames(GameWrapper& game, ForegroundCalls calls, std::vector<INPUT> owed) {
    game.Execute([calls = std::move(calls), owed = std::move(owed)](GameWrapper* frame) mutable {
        if (releasingAlt) {
            queuedReleaseRanAtOnce = true;
            return;
        }
        if (IsKeyDown(calls, VK_MENU)) {
            owed = SendAll(calls, std::move(owed));
            if (!owed.empty()) {
                releasingAlt = true;
                struct Reset {
                    ~Reset() { releasingAlt = false; }
                } reset;
                ReleaseAltOnTheNextFrames(*frame, std::move(calls), std::move(owed));
                if (std::exchange(queuedReleaseRanAtOnce, false)) {
                    WriteLog(
                        "The host runs work for the game thread at once instead of on a later "
                        "frame, so the ALT key pressed to bring the game window to the front is "
                        "not tried again: pressing ALT once releases it");
                }
                return;
            }
        }
        WriteLog("The ALT key pressed to bring the game window to the front was released");
    });
}

// Windows lets a process set the foreground window only in the conditions that the Remarks of
// SetForegroundWindow list
// (https://learn.microsoft.com/en-us/windows/win32/api/winuser/nf-winuser-setforegroundwindow).
// The game's process meets none of them while the user works in the browser, right after the
// click on the page: "An application cannot force a window to the foreground while the user is
// working with another window. Instead, Windows flashes the taskbar button of the window", and
// SetForegroundWindow returns zero. Yet the user did ask for the game with that click, and
// the Remarks of LockSetForegroundWindow say how a program may follow the user there: "The
// system automatically enables calls to SetForegroundWindow if the user presses the ALT key"
// (https://learn.microsoft.com/en-us/windows/win32/api/winuser/nf-winuser-locksetforegroundwindow).
// So, only once the first request is refused, the ALT key goes down through SendInput, whose
// events enter the input stream as the user's own do
// (https://learn.microsoft.com/en-us/windows/win32/api/winuser/nf-winuser-sendinput), the
// request is made again while it is down, and the key is released.
//
// The key must leave nothing behind. In the standard keyboard interface of menus, ALT alone
// "toggles in and out of menu bar mode" while ALT with another key is that key's combination
// (About Menus, https://learn.microsoft.com/en-us/windows/win32/menurc/about-menus): a lone
// ALT would hand the keyboard to the browser's menu bar, or to the game's window menu once the
// game is in front. So a key goes down and up between the press and the release: the
// unassigned key, which no program acts on (Wine's windows take the sequence without entering
// menu mode). It goes in one SendInput with the ALT's release, so that the window that receives
// the release has received it just before, whichever window is in front by then. The release
// is sent whatever the second answer, since the press went in; a press that SendInput could not
// put in leaves nothing to release and no reason to ask again. SendInput's Remarks warn that
// blocked input, or a desktop that changed, keeps events out without a word: a release kept out
// would leave ALT down in every program until the user pressed it, so what did not go in is sent
// again, and then on the game thread's frames until it goes in. And a user who holds ALT
// already (ALT+Tab) gets no synthetic press, whose release would come under the finger.
bool TakeForeground(GameWrapper& game, HWND window, const ForegroundCalls& calls) {
    if (calls.setForegroundWindow(window) != FALSE) {
        return true;
    }
    if (IsKeyDown(calls, VK_MENU)) {
        return false;
    }
    if (!SendAll(calls, {KeyInput(VK_MENU, 0)}).empty()) {
        return false;
    }
    const bool inFront = calls.setForegroundWindow(window) != FALSE;
    std::vector<INPUT> owed =
        SendAll(calls, {KeyInput(kUnassignedKey, 0), KeyInput(kUnassignedKey, KEYEVENTF_KEYUP),
                        KeyInput(VK_MENU, KEYEVENTF_KEYUP)});
    if (!owed.empty()) {
        WriteLog(
            "Could not release the ALT key pressed to bring the game window to the front, as "
            "input is blocked: it is tried again every frame, and pressing ALT once releases it");
        ReleaseAltOnTheNextFrames(game, calls, std::move(owed));
    }
    return inFront;
}

}  // namespace

void ActivateGameWindow(GameWrapper& game, const ForegroundCalls& calls) {
    const HWND window = FindGameWindow();
    if (window == nullptr) {
        return;
    }
    if (TakeForeground(game, window, calls)) {
        // In front first, then restored: restoring alone would leave a minimised game behind
        // the browser. Only a minimised window is restored, so that a maximised game stays
        // maximised. The show is asynchronous: ShowWindow would wait for the game thread.
        if (IsIconic(window)) {
            ShowWindowAsync(window, SW_RESTORE);
        }
        return;
    }
    // Still refused: the program in front may run elevated, so that the ALT never reached the
    // system, and Windows may refuse "even if it meets these conditions". The system's own
    // flash stops after a few times (SPI_GETFOREGROUNDFLASHCOUNT,
    // https://learn.microsoft.com/en-us/windows/win32/api/winuser/nf-winuser-systemparametersinfow);
    // the taskbar button flashes on until the user brings the game forward (FLASHW_TRAY |
    // FLASHW_TIMERNOFG,
    // https://learn.microsoft.com/en-us/windows/win32/api/winuser/ns-winuser-flashwinfo), so a
    // user who looks up later still sees where the replay is. Flashing tells the window with a
    // message that waits for its thread (Wine sends WM_NCACTIVATE whatever the flags), so the
    // game thread flashes its own window, and says so once it has; a user who has brought the
    // game forward by then needs no flash. A minimised window stays so: a click on its button
    // restores it.
    game.Execute([window, calls](GameWrapper*) {
        if (calls.getForegroundWindow() == window) {
            return;
        }
        FLASHWINFO flash{};
        flash.cbSize = sizeof(flash);
        flash.hwnd = window;
        flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
        calls.flashWindowEx(&flash);
        WriteLog(
            "Windows kept the game window behind the program in use: its taskbar button flashes "
            "instead");
    });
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
