#pragma once

// Control of the stand-in window manager, for the host program and tests: they make the
// windows that the Win32 functions of winapi/Windows.h then see, and watch what was done to
// them. Every function is thread-safe. Functions that take a window throw
// std::invalid_argument for a window that does not exist, since that is a mistake of the
// caller, whereas the Win32 functions answer such a window with a failure result.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "winapi/Windows.h"

namespace winapi_standin {

// Appends a top-level window, not minimised, owned by the given process and by the calling
// thread. Handles are never reused, not even after Reset.
WINAPI_STANDIN_API HWND CreateTopLevelWindow(DWORD processId, std::wstring title);
// Removes the window; if it was the foreground window, there is none afterwards.
WINAPI_STANDIN_API void DestroyTopLevelWindow(HWND window);

WINAPI_STANDIN_API void SetMinimized(HWND window, bool minimized);
WINAPI_STANDIN_API bool IsMinimized(HWND window);
// A window may be maximised and minimised at once: restored, it is maximised again.
WINAPI_STANDIN_API void SetMaximized(HWND window, bool maximized);
WINAPI_STANDIN_API bool IsMaximized(HWND window);

// The foreground window, or nullptr when there is none.
WINAPI_STANDIN_API HWND ForegroundWindow();

// While set, EnumWindows still visits every window but then reports failure, so that a
// caller that keeps what it gathered during a failed enumeration is caught.
WINAPI_STANDIN_API void FailEnumeration(bool fail);

// Called after a window has become the foreground window, on the thread that called
// SetForegroundWindow and without any lock held, so it may call back into the stand-in.
// An empty function removes the listener.
WINAPI_STANDIN_API void SetForegroundListener(std::function<void(HWND)> listener);

// How many calls since the last Reset sent a message to a window of another thread and, on
// Windows, would have waited for that thread: GetWindowTextLengthW, GetWindowTextW and
// ShowWindow on a window created by another thread. A caller that must never wait for the
// game's thread is caught by it.
WINAPI_STANDIN_API int MessagesSentToOtherThreads();

// One call of SetForegroundWindow, ShowWindow or ShowWindowAsync, as it was made, whether or
// not it succeeded.
struct WindowCall {
    std::string function;  // "SetForegroundWindow", "ShowWindow" or "ShowWindowAsync"
    HWND window = nullptr;
    int showCommand = 0;  // the command given to ShowWindow; 0 for SetForegroundWindow
};
WINAPI_STANDIN_API bool operator==(const WindowCall& left, const WindowCall& right);
WINAPI_STANDIN_API std::ostream& operator<<(std::ostream& stream, const WindowCall& call);

// The calls of SetForegroundWindow, ShowWindow and ShowWindowAsync since the last Reset, oldest
// first.
WINAPI_STANDIN_API std::vector<WindowCall> CallLog();

// Removes every window, the foreground window, the listener, the failure flag, the call log and
// the count of messages sent to other threads. A listener that a SetForegroundWindow running
// meanwhile has already picked up may still be called once after Reset returns.
WINAPI_STANDIN_API void Reset();

}  // namespace winapi_standin
