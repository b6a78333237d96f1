#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "winapi/StandinControl.h"
#include "winapi/Windows.h"

namespace {

using winapi_standin::WindowCall;

struct TopLevelWindow {
    HWND handle = nullptr;
    DWORD processId = 0;
    DWORD threadId = 0;
    std::wstring title;
    bool minimized = false;
    bool maximized = false;
};

// The one window manager of the process, reached from the host program's threads and the
// plugin's threads alike: every member is guarded by `mutex`.
struct WindowManager {
    std::mutex mutex;
    std::vector<TopLevelWindow> windows;  // in creation order
    HWND foreground = nullptr;
    bool failEnumeration = false;
    std::function<void(HWND)> foregroundListener;
    std::vector<WindowCall> calls;
    int messagesSentToOtherThreads = 0;
    std::uintptr_t lastHandle = 0;
};

WindowManager& Manager() {
    static WindowManager manager;
    return manager;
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

}  // namespace

extern "C" {

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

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
        if (Find(manager, window) == nullptr) {
            return FALSE;
        }
        manager.foreground = window;
        listener = manager.foregroundListener;
    }
    // Outside the lock, so that the listener may ask about the window it is told of.
    if (listener) {
        listener(window);
    }
    return TRUE;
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
}

void SetMinimized(HWND window, bool minimized) {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    Existing(manager, window, "SetMinimized").minimized = minimized;
}

bool IsMinimized(HWND window) {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    return Existing(manager, window, "IsMinimized").minimized;
}

void SetMaximized(HWND window, bool maximized) {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    Existing(manager, window, "SetMaximized").maximized = maximized;
}

bool IsMaximized(HWND window) {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    return Existing(manager, window, "IsMaximized").maximized;
}

HWND ForegroundWindow() {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    return manager.foreground;
}

void FailEnumeration(bool fail) {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    manager.failEnumeration = fail;
}

void SetForegroundListener(std::function<void(HWND)> listener) {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    // The replaced listener leaves with the parameter, after the lock is released: its captures
    // are the caller's and might call back into the stand-in when they go.
    std::swap(manager.foregroundListener, listener);
}

bool operator==(const WindowCall& left, const WindowCall& right) {
    return left.function == right.function && left.window == right.window &&
           left.showCommand == right.showCommand;
}

std::ostream& operator<<(std::ostream& stream, const WindowCall& call) {
    stream << call.function << '(' << static_cast<const void*>(call.window);
    if (call.function != "SetForegroundWindow") {
        stream << ", " << call.showCommand;
    }
    return stream << ')';
}

int MessagesSentToOtherThreads() {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    return manager.messagesSentToOtherThreads;
}

std::vector<WindowCall> CallLog() {
    WindowManager& manager = Manager();
    std::lock_guard<std::mutex> lock(manager.mutex);
    return manager.calls;
}

void Reset() {
    WindowManager& manager = Manager();
    // Declared before the lock, so that the old listener goes after the lock is released, for
    // the same reason as in SetForegroundListener.
    std::function<void(HWND)> oldListener;
    std::lock_guard<std::mutex> lock(manager.mutex);
    manager.windows.clear();
    manager.foreground = nullptr;
    manager.failEnumeration = false;
    oldListener = std::move(manager.foregroundListener);
    manager.foregroundListener = nullptr;
    manager.calls.clear();
    manager.messagesSentToOtherThreads = 0;
}

}  // namespace winapi_standin
