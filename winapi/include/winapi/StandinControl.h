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

// The user clicks the window: the system makes it the foreground window, which it always may;
// its process receives the user's last input event; the foreground lock is lifted, the right
// that an ALT press gave ends, an active menu bar closes, and a right that
// AllowSetForegroundWindow gave another process is lost. A test sets up "the browser is in
// front and had the user's last input" with it.
WINAPI_STANDIN_API void UserClicks(HWND window);

// Runs calls on the calling thread as a thread of the given process: GetCurrentProcessId and
// the foreground rules see that process. A test acts as the browser with it, e.g. to call
// AllowSetForegroundWindow or LockSetForegroundWindow.
WINAPI_STANDIN_API void RunAsProcess(DWORD processId, const std::function<void()>& calls);

// Marks the process as running at a higher integrity level than the others (an elevated
// program): SendInput's events meant for its windows are dropped, and counted as put.
WINAPI_STANDIN_API void SetElevated(DWORD processId, bool elevated);

// One keyboard event that SendInput put in the input stream, and the window it went to: the
// foreground window at that moment, or nullptr when there was none or it was dropped.
struct KeyEvent {
    WORD key = 0;
    bool up = false;
    HWND window = nullptr;
};
WINAPI_STANDIN_API bool operator==(const KeyEvent& left, const KeyEvent& right);
WINAPI_STANDIN_API std::ostream& operator<<(std::ostream& stream, const KeyEvent& event);

// The keyboard events of SendInput since the last Reset, oldest first.
WINAPI_STANDIN_API std::vector<KeyEvent> KeyEvents();
// The keys that events pressed and have not released, in the order they were pressed.
WINAPI_STANDIN_API std::vector<WORD> KeysDown();

// The window whose menu bar a lone ALT (pressed and released with no other key between) put in
// menu mode, until another lone ALT or a click ends it; nullptr when no menu bar is active.
WINAPI_STANDIN_API HWND ActiveMenuBar();

// Whether the window's taskbar button flashes: from a refused SetForegroundWindow or a
// FlashWindowEx with FLASHW_TRAY until the window comes to the foreground or FLASHW_STOP.
WINAPI_STANDIN_API bool IsFlashing(HWND window);

// While set, EnumWindows still visits every window but then reports failure, so that a
// caller that keeps what it gathered during a failed enumeration is caught.
WINAPI_STANDIN_API void FailEnumeration(bool fail);

// Called after a window has become the foreground window, or was made it again, on the thread
// that called SetForegroundWindow or UserClicks and without any lock held, so it may call back
// into the stand-in.
// An empty function removes the listener.
WINAPI_STANDIN_API void SetForegroundListener(std::function<void(HWND)> listener);

// Called after every SendInput that put its events in, on the calling thread and without any
// lock held, so that a test can make something happen between two calls of the caller (block
// input from another thread, say). An empty function removes the listener.
WINAPI_STANDIN_API void SetSendInputListener(std::function<void()> listener);

// How many calls since the last Reset sent a message to a window of another thread and, on
// Windows, would have waited for that thread: GetWindowTextLengthW, GetWindowTextW, ShowWindow
// and FlashWindowEx on a window created by another thread. A caller that must never wait for the
// game's thread is caught by it.
WINAPI_STANDIN_API int MessagesSentToOtherThreads();

// One call of SetForegroundWindow, ShowWindow, ShowWindowAsync or FlashWindowEx, as it was
// made, whether or not it succeeded.
struct WindowCall {
    std::string function;  // "SetForegroundWindow", "ShowWindow", "ShowWindowAsync", ...
    HWND window = nullptr;
    // The command given to ShowWindow, the flags given to FlashWindowEx; 0 for
    // SetForegroundWindow.
    int argument = 0;
};
WINAPI_STANDIN_API bool operator==(const WindowCall& left, const WindowCall& right);
WINAPI_STANDIN_API std::ostream& operator<<(std::ostream& stream, const WindowCall& call);

// The calls of SetForegroundWindow, ShowWindow, ShowWindowAsync and FlashWindowEx since the last
// Reset, oldest first.
WINAPI_STANDIN_API std::vector<WindowCall> CallLog();

// Removes every window, the foreground window, the listeners, the failure flag, the call log,
// the count of messages sent to other threads, and every state of the foreground rules and the
// input: the last input, the rights, the lock, blocked input, elevated processes, the keys. A
// listener that a SetForegroundWindow running meanwhile has already picked up may still be called
// once after Reset returns.
WINAPI_STANDIN_API void Reset();

}  // namespace winapi_standin
