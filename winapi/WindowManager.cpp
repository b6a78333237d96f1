#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "winapi/StandinControl.h"
#include "winapi/Windows.h"

namespace {

using winapi_standin::KeyEvent;
using winapi_standin::WindowCall;

struct TopLevelWindow {
    HWND handle = nullptr;
    DWORD processId = 0;
    DWORD threadId = 0;
    std::wstring title;
    bool minimized = false;
    bool maximized = false;
    bool flashing = false;  // its taskbar button
};

// The one window manager of the process, reached from the host program's threads and the
// plugin's threads alike: every member is guarded by `mutex`.
struct WindowManager {
    std::mutex mutex;
    std::vector<TopLevelWindow> windows;  // in creation order
    HWND foreground = nullptr;
    bool failEnumeration = false;
    std::function<void(HWND)> foregroundListener;
    std::function<void()> sendInputListener;
    std::vector<WindowCall> calls;
    int messagesSentToOtherThreads = 0;
    std::uintptr_t lastHandle = 0;

    // The foreground rules' state (see MaySetForeground).
    DWORD lastInputProcess = 0;           // the process that received the last input event
    std::optional<DWORD> allowedProcess;  // by AllowSetForegroundWindow; ASFW_ANY for all
    DWORD lockingProcess = 0;             // by LockSetForegroundWindow(LSFW_LOCK)
    bool altPressed = false;              // since the last foreground change
    HWND activeMenuBar = nullptr;
    std::set<DWORD> elevatedProcesses;

    // The input stream.
    pid_t inputBlockingThread = 0;  // by BlockInput(TRUE)
    std::vector<KeyEvent> keyEvents;
    std::vector<WORD> keysDown;
    bool altAlone = false;  // ALT is down and no other key went down since
};

WindowManager& Manager() {
    static WindowManager manager;
    return manager;
}

// Runs use on the manager under its mutex and returns what it returns.
template <typename Use>
auto Locked(Use&& use) {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    return use(manager);
}

// The process RunAsProcess stands this thread in; 0 for the real one.
thread_local DWORD processOfThread = 0;

DWORD CallingProcess() {
    return processOfThread != 0 ? processOfThread : static_cast<DWORD>(getpid());
}

// The caller holds the manager's mutex.
TopLevelWindow* Find(WindowManager& manager, HWND handle) {
    auto found =
        std::find_if(manager.windows.begin(), manager.windows.end(),
                     [handle](const TopLevelWindow& window) { return window.handle == handle; });
    return found == manager.windows.end() ? nullptr : &*found;
}

// The caller holds the manager's mutex.
// Counts a call that, on Windows, sends the window a message and waits for its thread.
void SendMessageTo(WindowManager& manager, const TopLevelWindow* window) {
    if (window != nullptr && window->threadId != static_cast<DWORD>(gettid())) {
        ++manager.messagesSentToOtherThreads;
    }
}

// Copies at most maxCount - 1 characters of the title and a terminating zero.
int CopyTitle(const TopLevelWindow* window, LPWSTR text, int maxCount) {
    const std::size_t copied =
        window == nullptr ? 0
                          : std::min(window->title.size(), static_cast<std::size_t>(maxCount) - 1);
    if (copied > 0) {
        window->title.copy(text, copied);
    }
    text[copied] = L'\0';
    return static_cast<int>(copied);
}

BOOL Show(WindowManager& manager, HWND window, int command, const char* function) {
    manager.calls.push_back({function, window, command});
    TopLevelWindow* found = Find(manager, window);
    if (found == nullptr) {
        return FALSE;
    }
    // As on Windows: a minimised window comes back as it was before, maximised or not; a
    // window that is not minimised loses its maximised state.
    if (command == SW_RESTORE) {
        if (found->minimized) {
            found->minimized = false;
        } else {
            found->maximized = false;
        }
    }
    return TRUE;
}

TopLevelWindow& Existing(WindowManager& manager, HWND handle, const char* operation) {
    TopLevelWindow* window = Find(manager, handle);
    if (window == nullptr) {
        throw std::invalid_argument(
            std::string("winapi stand-in: ") + operation + " was given the window " +
            std::to_string(reinterpret_cast<std::uintptr_t>(handle)) + ", which does not exist");
    }
    return *window;
}

bool IsAltKey(WORD key) { return key == VK_MENU || key == VK_LMENU || key == VK_RMENU; }

// Whether the process may set the foreground window now. The caller holds the manager's mutex.
//
// Windows keeps a program in the background from taking the keyboard away from the user, and
// every user's machine holds programs to it; a stand-in that granted every request would hide
// what a program does when it is refused. As the Remarks of SetForegroundWindow document it
// (https://learn.microsoft.com/en-us/windows/win32/api/winuser/nf-winuser-setforegroundwindow),
// a process may set the foreground window only when the foreground process has not disabled it
// with LockSetForegroundWindow and no menus are active, and then when at least one of these
// holds: it is the foreground process; there is no foreground window; it received the last
// input event; AllowSetForegroundWindow gave it the right
// (https://learn.microsoft.com/en-us/windows/win32/api/winuser/nf-winuser-allowsetforegroundwindow).
// "An application cannot force a window to the foreground while the user is working with
// another window. Instead, Windows flashes the taskbar button of the window to notify the
// user."
//
// "The system automatically enables calls to SetForegroundWindow if the user presses the ALT
// key or takes some action that causes the system itself to change the foreground window"
// (Remarks of LockSetForegroundWindow,
// https://learn.microsoft.com/en-us/windows/win32/api/winuser/nf-winuser-locksetforegroundwindow):
// here an ALT press lifts the lock and lets every process set the foreground window until the
// foreground window changes or the user clicks.
//
// Not modelled: processes started by the foreground process, processes being debugged and Store
// apps, which the stand-in does not have, and the foreground lock time-out, which the stand-in,
// having no clock, takes as run out. Windows may also refuse a process "even if it meets these
// conditions". So what the stand-in refuses, Windows refuses as well; not always the other way
// round.
bool MaySetForeground(WindowManager& manager, DWORD caller) {
    const TopLevelWindow* foreground = Find(manager, manager.foreground);
    if (foreground == nullptr || foreground->processId == caller) {
        return true;
    }
    if (manager.lockingProcess == foreground->processId || manager.activeMenuBar != nullptr) {
        return false;
    }
    return manager.altPressed || manager.lastInputProcess == caller ||
           manager.allowedProcess == caller || manager.allowedProcess == ASFW_ANY;
}

// The caller holds the manager's mutex. Returns the listener, to be called once the mutex is
// released.
std::function<void(HWND)> BecomeForeground(WindowManager& manager, TopLevelWindow& window) {
    if (manager.foreground != window.handle) {
        manager.altPressed = false;
        manager.activeMenuBar = nullptr;
    }
    manager.foreground = window.handle;
    // FLASHW_TIMERNOFG flashes "until the window comes to the foreground", and the system's own
    // flash calls the user to the window just as long.
    window.flashing = false;
    return manager.foregroundListener;
}

// Input reached the process: it received the last input event, and a right given by
// AllowSetForegroundWindow to another process is lost ("the next time ... the user generates
// input, unless the input is directed at that process"). The caller holds the manager's mutex.
void InputReached(WindowManager& manager, DWORD processId) {
    manager.lastInputProcess = processId;
    if (manager.allowedProcess != processId) {
        manager.allowedProcess.reset();
    }
}

// A key event that reached the foreground window. The caller holds the manager's mutex.
void ApplyKey(WindowManager& manager, WORD key, bool up) {
    auto held = std::find(manager.keysDown.begin(), manager.keysDown.end(), key);
    if (!up) {
        if (IsAltKey(key)) {
            // A held ALT repeats its press; it stays alone until another key goes down.
            manager.altAlone = manager.altAlone || held == manager.keysDown.end();
            manager.altPressed = true;
            manager.lockingProcess = 0;
        } else {
            manager.altAlone = false;
        }
        if (held == manager.keysDown.end()) {
            manager.keysDown.push_back(key);
        }
        return;
    }
    if (IsAltKey(key) && manager.altAlone) {
        // "ALT: Toggles in and out of menu bar mode" (the standard keyboard interface of menus,
        // https://learn.microsoft.com/en-us/windows/win32/menurc/about-menus): a lone ALT gives
        // the keyboard to the foreground window's menu bar, or its window menu.
        manager.activeMenuBar = manager.activeMenuBar == nullptr ? manager.foreground : nullptr;
    }
    manager.altAlone = false;
    if (held != manager.keysDown.end()) {
        manager.keysDown.erase(held);
    }
}

}  // namespace

extern "C" {

DWORD GetCurrentProcessId() { return CallingProcess(); }

BOOL EnumWindows(WNDENUMPROC enumFunc, LPARAM lParam) {
    WindowManager& manager = Manager();
    std::vector<HWND> handles;
    bool fail = false;
    {
        std::lock_guard<std::mutex> lock(manager.mutex);
        for (const TopLevelWindow& window : manager.windows) {
            handles.push_back(window.handle);
        }
        fail = manager.failEnumeration;
    }
    // The callback runs without the lock: it asks the stand-in about each window, and it may
    // even create or destroy windows, as it may on Windows.
    for (HWND handle : handles) {
        if (enumFunc(handle, lParam) == FALSE) {
            return FALSE;
        }
    }
    return fail ? FALSE : TRUE;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    const TopLevelWindow* found = Find(manager, window);
    if (processId != nullptr) {
        *processId = found == nullptr ? 0 : found->processId;
    }
    return found == nullptr ? 0 : found->threadId;
}

int GetWindowTextLengthW(HWND window) {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    const TopLevelWindow* found = Find(manager, window);
    SendMessageTo(manager, found);
    return found == nullptr ? 0 : static_cast<int>(found->title.size());
}

int GetWindowTextW(HWND window, LPWSTR text, int maxCount) {
    if (text == nullptr || maxCount <= 0) {
        return 0;
    }
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    const TopLevelWindow* found = Find(manager, window);
    SendMessageTo(manager, found);
    return CopyTitle(found, text, maxCount);
}

int InternalGetWindowText(HWND window, LPWSTR text, int maxCount) {
    if (text == nullptr || maxCount <= 0) {
        return 0;
    }
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    return CopyTitle(Find(manager, window), text, maxCount);
}

BOOL IsIconic(HWND window) {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    const TopLevelWindow* found = Find(manager, window);
    return found != nullptr && found->minimized ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND window) {
    WindowManager& manager = Manager();
    std::function<void(HWND)> listener;
    {
        std::lock_guard<std::mutex> lock(manager.mutex);
        manager.calls.push_back({"SetForegroundWindow", window, 0});
        TopLevelWindow* found = Find(manager, window);
        if (found == nullptr) {
            return FALSE;
        }
        if (!MaySetForeground(manager, CallingProcess())) {
            found->flashing = true;
            return FALSE;
        }
        listener = BecomeForeground(manager, *found);
    }
    // Outside the lock, so that the listener may ask about the window it is told of.
    if (listener) {
        listener(window);
    }
    return TRUE;
}

BOOL AllowSetForegroundWindow(DWORD processId) {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    // "The calling process must already be able to set the foreground window."
    if (!MaySetForeground(manager, CallingProcess())) {
        return FALSE;
    }
    manager.allowedProcess = processId;
    return TRUE;
}

BOOL LockSetForegroundWindow(UINT lockCode) {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    if (lockCode == LSFW_LOCK) {
        manager.lockingProcess = CallingProcess();
        return TRUE;
    }
    if (lockCode == LSFW_UNLOCK) {
        if (manager.lockingProcess == CallingProcess()) {
            manager.lockingProcess = 0;
        }
        return TRUE;
    }
    return FALSE;
}

// Under the manager's lock: the events go to the foreground window as SendInput puts them.
static void PutInputStream(WindowManager& manager, UINT count, const INPUT* inputs) {
    for (UINT i = 0; i < count; ++i) {
        const INPUT& input = inputs[i];
        const TopLevelWindow* target = Find(manager, manager.foreground);
        const bool dropped = target != nullptr &&
                             manager.elevatedProcesses.count(target->processId) != 0 &&
                             manager.elevatedProcesses.count(CallingProcess()) == 0;
        const bool keyboard = input.type == INPUT_KEYBOARD;
        const bool up = keyboard && (input.ki.dwFlags & KEYEVENTF_KEYUP) != 0;
        if (keyboard) {
            manager.keyEvents.push_back({input.ki.wVk, up, dropped ? nullptr : manager.foreground});
        }
        if (dropped) {
            continue;
        }
        InputReached(manager, target == nullptr ? 0 : target->processId);
        if (keyboard) {
            ApplyKey(manager, input.ki.wVk, up);
        }
    }
}

// SendInput "synthesizes keystrokes, mouse motions, and button clicks" into the input stream
// that the user's own input goes through, so its events count as the user's: they go to the
// foreground window and fall under the rules above. "This function is subject to UIPI.
// Applications are permitted to inject input only into applications that are at an equal or
// lesser integrity level", and input blocked so is lost although "neither GetLastError nor the
// return value will indicate" it; "If the function returns zero, the input was already blocked
// by another thread"
// (https://learn.microsoft.com/en-us/windows/win32/api/winuser/nf-winuser-sendinput).
UINT SendInput(UINT count, LPINPUT inputs, int cbSize) {
    if (inputs == nullptr || cbSize != static_cast<int>(sizeof(INPUT))) {
        return 0;
    }
    std::function<void()> listener;
    {
        WindowManager& manager = Manager();
        std::lock_guard<std::mutex> lock(manager.mutex);
        if (manager.inputBlockingThread != 0 && manager.inputBlockingThread != gettid()) {
            return 0;
        }
        PutInputStream(manager, count, inputs);
        listener = manager.sendInputListener;
    }
    if (listener) {
        listener();
    }
    return count;
}

HWND GetForegroundWindow() {
    return Locked([](WindowManager& manager) { return manager.foreground; });
}

// "If the most significant bit is set, the key is down", whoever pressed it: the user or
// SendInput
// (https://learn.microsoft.com/en-us/windows/win32/api/winuser/nf-winuser-getasynckeystate).
SHORT GetAsyncKeyState(int key) {
    return Locked([key](WindowManager& manager) {
        const bool down = std::find(manager.keysDown.begin(), manager.keysDown.end(),
                                    static_cast<WORD>(key)) != manager.keysDown.end();
        return static_cast<SHORT>(down ? 0x8000 : 0);
    });
}

// "The thread that is blocking input can affect both of these key states by calling SendInput.
// No other thread can do this", and "If input is already blocked, the return value is zero"
// (https://learn.microsoft.com/en-us/windows/win32/api/winuser/nf-winuser-blockinput).
BOOL BlockInput(BOOL blockIt) {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    if (blockIt != FALSE) {
        if (manager.inputBlockingThread != 0) {
            return FALSE;
        }
        manager.inputBlockingThread = gettid();
        return TRUE;
    }
    if (manager.inputBlockingThread != gettid()) {
        return FALSE;
    }
    manager.inputBlockingThread = 0;
    return TRUE;
}

// Flashing "means changing the appearance of its caption bar as if the window were changing
// from inactive to active status" (FlashWindow,
// https://learn.microsoft.com/en-us/windows/win32/api/winuser/nf-winuser-flashwindow), which
// the window is told with WM_NCACTIVATE, sent to it; Wine sends it whatever the flags, so the
// stand-in counts a message to the window's thread for every call. "The return value
// specifies the window's state before the call": nonzero when its caption was drawn active
// (https://learn.microsoft.com/en-us/windows/win32/api/winuser/nf-winuser-flashwindowex).
BOOL FlashWindowEx(PFLASHWINFO info) {
    if (info == nullptr || info->cbSize != sizeof(FLASHWINFO)) {
        return FALSE;
    }
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    manager.calls.push_back({"FlashWindowEx", info->hwnd, static_cast<int>(info->dwFlags)});
    TopLevelWindow* found = Find(manager, info->hwnd);
    if (found == nullptr) {
        return FALSE;
    }
    SendMessageTo(manager, found);
    if (info->dwFlags == FLASHW_STOP) {
        found->flashing = false;
    } else if ((info->dwFlags & FLASHW_TRAY) != 0) {
        found->flashing = true;
    }
    return manager.foreground == info->hwnd ? TRUE : FALSE;
}

BOOL ShowWindow(HWND window, int command) {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    SendMessageTo(manager, Find(manager, window));
    return Show(manager, window, command, "ShowWindow");
}

BOOL ShowWindowAsync(HWND window, int command) {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    return Show(manager, window, command, "ShowWindowAsync");
}

}  // extern "C"

namespace winapi_standin {

HWND CreateTopLevelWindow(DWORD processId, std::wstring title) {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    TopLevelWindow window;
    window.handle = reinterpret_cast<HWND>(++manager.lastHandle);
    window.processId = processId;
    window.threadId = static_cast<DWORD>(gettid());
    window.title = std::move(title);
    manager.windows.push_back(std::move(window));
    return manager.windows.back().handle;
}

void DestroyTopLevelWindow(HWND window) {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    Existing(manager, window, "DestroyTopLevelWindow");
    manager.windows.erase(
        std::remove_if(manager.windows.begin(), manager.windows.end(),
                       [window](const TopLevelWindow& each) { return each.handle == window; }),
        manager.windows.end());
    if (manager.foreground == window) {
        manager.foreground = nullptr;
    }
    if (manager.activeMenuBar == window) {
        manager.activeMenuBar = nullptr;
    }
}

void SetMinimized(HWND window, bool minimized) {
    Locked([window, minimized](WindowManager& manager) {
        Existing(manager, window, "SetMinimized").minimized = minimized;
    });
}

bool IsMinimized(HWND window) {
    return Locked([window](WindowManager& manager) {
        return Existing(manager, window, "IsMinimized").minimized;
    });
}

void SetMaximized(HWND window, bool maximized) {
    Locked([window, maximized](WindowManager& manager) {
        Existing(manager, window, "SetMaximized").maximized = maximized;
    });
}

bool IsMaximized(HWND window) {
    return Locked([window](WindowManager& manager) {
        return Existing(manager, window, "IsMaximized").maximized;
    });
}

HWND ForegroundWindow() {
    return Locked([](WindowManager& manager) { return manager.foreground; });
}

void UserClicks(HWND window) {
    WindowManager& manager = Manager();
    std::function<void(HWND)> listener;
    {
        std::lock_guard<std::mutex> lock(manager.mutex);
        TopLevelWindow& clicked = Existing(manager, window, "UserClicks");
        InputReached(manager, clicked.processId);
        manager.lockingProcess = 0;
        manager.altPressed = false;
        manager.activeMenuBar = nullptr;
        listener = BecomeForeground(manager, clicked);
    }
    if (listener) {
        listener(window);
    }
}

void RunAsProcess(DWORD processId, const std::function<void()>& calls) {
    struct Restore {
        DWORD previous;
        ~Restore() { processOfThread = previous; }
    } restore{processOfThread};
    processOfThread = processId;
    calls();
}

void SetElevated(DWORD processId, bool elevated) {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    if (elevated) {
        manager.elevatedProcesses.insert(processId);
    } else {
        manager.elevatedProcesses.erase(processId);
    }
}

bool operator==(const KeyEvent& left, const KeyEvent& right) {
    return left.key == right.key && left.up == right.up && left.window == right.window;
}

std::ostream& operator<<(std::ostream& stream, const KeyEvent& event) {
    return stream << "key " << event.key << (event.up ? " up" : " down") << " to "
                  << static_cast<const void*>(event.window);
}

std::vector<KeyEvent> KeyEvents() {
    return Locked([](WindowManager& manager) { return manager.keyEvents; });
}

std::vector<WORD> KeysDown() {
    return Locked([](WindowManager& manager) { return manager.keysDown; });
}

HWND ActiveMenuBar() {
    return Locked([](WindowManager& manager) { return manager.activeMenuBar; });
}

bool IsFlashing(HWND window) {
    return Locked([window](WindowManager& manager) {
        return Existing(manager, window, "IsFlashing").flashing;
    });
}

void FailEnumeration(bool fail) {
    Locked([fail](WindowManager& manager) { manager.failEnumeration = fail; });
}

void SetForegroundListener(std::function<void(HWND)> listener) {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    // The replaced listener leaves with the parameter, after the lock is released: its captures
    // are the caller's and might call back into the stand-in when they go.
    std::swap(manager.foregroundListener, listener);
}

void SetSendInputListener(std::function<void()> listener) {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    // As in SetForegroundListener, the replaced one goes after the lock is released.
    std::swap(manager.sendInputListener, listener);
}

bool operator==(const WindowCall& left, const WindowCall& right) {
    return left.function == right.function && left.window == right.window &&
           left.argument == right.argument;
}

std::ostream& operator<<(std::ostream& stream, const WindowCall& call) {
    stream << call.function << '(' << static_cast<const void*>(call.window);
    if (call.function != "SetForegroundWindow") {
        stream << ", " << call.argument;
    }
    return stream << ')';
}

int MessagesSentToOtherThreads() {
    return Locked([](WindowManager& manager) { return manager.messagesSentToOtherThreads; });
}

std::vector<WindowCall> CallLog() {
    return Locked([](WindowManager& manager) { return manager.calls; });
}

void Reset() {
    WindowManager& manager = Manager();
    // Declared before the lock, so that the old listener goes after the lock is released, for
    // the same reason as in SetForegroundListener.
    std::function<void(HWND)> oldListener;
    std::function<void()> oldInputListener;
    std::lock_guard<std::mutex> lock(manager.mutex);
    manager.windows.clear();
    manager.foreground = nullptr;
    manager.failEnumeration = false;
    oldListener = std::move(manager.foregroundListener);
    manager.foregroundListener = nullptr;
    oldInputListener = std::move(manager.sendInputListener);
    manager.sendInputListener = nullptr;
    manager.calls.clear();
    manager.messagesSentToOtherThreads = 0;
    manager.lastInputProcess = 0;
    manager.allowedProcess.reset();
    manager.lockingProcess = 0;
    manager.altPressed = false;
    manager.activeMenuBar = nullptr;
    manager.elevatedProcesses.clear();
    manager.inputBlockingThread = 0;
    manager.keyEvents.clear();
    manager.keysDown.clear();
    manager.altAlone = false;
}

}  // namespace winapi_standin
