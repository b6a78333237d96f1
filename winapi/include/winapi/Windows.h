#pragma once

// The part of the Win32 window manager (user32 and kernel32) that the plugin uses, for builds
// off Windows. Names, types and results follow Win32, so that code written against
// <windows.h> compiles and behaves the same against this header. The windows themselves are
// made by a host program or a test through winapi/StandinControl.h.

#include <cstdint>

#define WINAPI_STANDIN_API __attribute__((visibility("default")))

#define CALLBACK
#define TRUE 1
#define FALSE 0
#define SW_RESTORE 9

struct HWND__;
using HWND = HWND__*;
// 32-bit unsigned, as on Windows, where it is a 32-bit unsigned long.
using DWORD = std::uint32_t;
using BOOL = int;
using LPARAM = std::intptr_t;
using LPWSTR = wchar_t*;

extern "C" {

using WNDENUMPROC = BOOL(CALLBACK*)(HWND, LPARAM);

// The id of the calling process.
WINAPI_STANDIN_API DWORD GetCurrentProcessId();

// Calls enumFunc for every top-level window, in the order the windows were created, until it
// returns FALSE. Returns nonzero when every window was visited; zero when enumFunc stopped
// the enumeration or the enumeration failed.
WINAPI_STANDIN_API BOOL EnumWindows(WNDENUMPROC enumFunc, LPARAM lParam);

// Stores the id of the window's process in *processId (when it is not null) and returns the
// id of the window's thread. For a window that does not exist both are zero.
WINAPI_STANDIN_API DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);

// GetWindowTextLengthW, GetWindowTextW and ShowWindow send the window a message when it belongs
// to another thread, and wait until that thread has handled it.

// The number of characters of the window's title, without a terminating zero; zero for a
// window without a title or that does not exist.
WINAPI_STANDIN_API int GetWindowTextLengthW(HWND window);

// Copies at most maxCount - 1 characters of the title and a terminating zero to text, and
// returns the number of characters copied, without the zero. Copies nothing and returns zero
// when maxCount is not positive.
WINAPI_STANDIN_API int GetWindowTextW(HWND window, LPWSTR text, int maxCount);

// Copies the title as GetWindowTextW does, but reads it without sending the window a message:
// a window of this process owned by another thread is read without waiting for that thread.
WINAPI_STANDIN_API int InternalGetWindowText(HWND window, LPWSTR text, int maxCount);

// Nonzero when the window is minimised.
WINAPI_STANDIN_API BOOL IsIconic(HWND window);

// Makes the window the foreground window. Returns zero when the window does not exist.
// A minimised window stays minimised.
WINAPI_STANDIN_API BOOL SetForegroundWindow(HWND window);

// SW_RESTORE un-minimises a minimised window, leaving it maximised if it was, and
// un-maximises a window that is not minimised; every other command leaves the window as it is.
// Returns nonzero when the window was visible before the call, which every existing window is.
WINAPI_STANDIN_API BOOL ShowWindow(HWND window, int command);
// As ShowWindow, without waiting for the window's thread to carry the command out.
WINAPI_STANDIN_API BOOL ShowWindowAsync(HWND window, int command);

}  // extern "C"
