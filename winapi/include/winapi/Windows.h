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

#define INPUT_MOUSE 0
#define INPUT_KEYBOARD 1
#define INPUT_HARDWARE 2
#define KEYEVENTF_KEYUP 0x0002
#define VK_MENU 0x12
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5

#define FLASHW_STOP 0
#define FLASHW_CAPTION 0x00000001
#define FLASHW_TRAY 0x00000002
#define FLASHW_ALL (FLASHW_CAPTION | FLASHW_TRAY)
#define FLASHW_TIMER 0x00000004
#define FLASHW_TIMERNOFG 0x0000000C

#define ASFW_ANY (static_cast<DWORD>(-1))
#define LSFW_LOCK 1
#define LSFW_UNLOCK 2

struct HWND__;
using HWND = HWND__*;
// 32-bit unsigned, as on Windows, where it is a 32-bit unsigned long.
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using WORD = std::uint16_t;
using SHORT = std::int16_t;
using UINT = unsigned int;
using BOOL = int;
using LPARAM = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using LPWSTR = wchar_t*;

// SendInput's events, laid out as in <windows.h>.
struct MOUSEINPUT {
    LONG dx;
    LONG dy;
    DWORD mouseData;
    DWORD dwFlags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
};
struct KEYBDINPUT {
    WORD wVk;
    WORD wScan;
    DWORD dwFlags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
};
struct HARDWAREINPUT {
    DWORD uMsg;
    WORD wParamL;
    WORD wParamH;
};
struct INPUT {
    DWORD type;
    union {
        MOUSEINPUT mi;
        KEYBDINPUT ki;
        HARDWAREINPUT hi;
    };
};
using LPINPUT = INPUT*;

struct FLASHWINFO {
    UINT cbSize;
    HWND hwnd;
    DWORD dwFlags;
    UINT uCount;
    DWORD dwTimeout;
};
using PFLASHWINFO = FLASHWINFO*;

extern "C" {

using WNDENUMPROC = BOOL(CALLBACK*)(HWND, LPARAM);

// The id of the calling process (or the one winapi_standin::RunAsProcess stands the thread in).
WINAPI_STANDIN_API DWORD GetCurrentProcessId();

// Calls enumFunc for every top-level window, in the order the windows were created, until it
// returns FALSE. Returns nonzero when every window was visited; zero when enumFunc stopped
// the enumeration or the enumeration failed.
WINAPI_STANDIN_API BOOL EnumWindows(WNDENUMPROC enumFunc, LPARAM lParam);

// Stores the id of the window's process in *processId (when it is not null) and returns the
// id of the window's thread. For a window that does not exist both are zero.
WINAPI_STANDIN_API DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);

// GetWindowTextLengthW, GetWindowTextW, ShowWindow and FlashWindowEx send the window a message
// when it belongs to another thread, and wait until that thread has handled it.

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

// Makes the window the foreground window when the calling process may set it, and returns
// nonzero; otherwise flashes the window's taskbar button and returns zero, as Windows does
// (winapi/WindowManager.cpp gives the rules). Returns zero when the window does not exist.
// A minimised window stays minimised.
WINAPI_STANDIN_API BOOL SetForegroundWindow(HWND window);

// Lets the process (every process for ASFW_ANY) set the foreground window until the next input
// that goes to another process, or until the next AllowSetForegroundWindow for another process.
// Fails, returning zero, unless the calling process may set the foreground window itself.
WINAPI_STANDIN_API BOOL AllowSetForegroundWindow(DWORD processId);

// LSFW_LOCK: while the calling process is the foreground process, no other process may set the
// foreground window, until LSFW_UNLOCK, the ALT key, or the user changing the foreground
// window. Returns zero for any other code.
WINAPI_STANDIN_API BOOL LockSetForegroundWindow(UINT lockCode);

// Puts the events in the input stream, as if the user made them, and returns how many it put
// there: zero when cbSize is not sizeof(INPUT) or when another thread blocks input
// (BlockInput). Events go to the foreground window's process; those for a process at a higher
// integrity level are dropped, yet counted as put.
WINAPI_STANDIN_API UINT SendInput(UINT count, LPINPUT inputs, int cbSize);

// The foreground window, or nullptr when there is none.
WINAPI_STANDIN_API HWND GetForegroundWindow();

// The key's state in the input stream: the most significant bit set while it is down, by the
// user's input or SendInput's. The low bit (pressed since the last call) is not kept: zero.
WINAPI_STANDIN_API SHORT GetAsyncKeyState(int key);

// While on, SendInput from every other thread puts nothing in the input stream. Returns zero
// when input is blocked already, or, to unblock it, when another thread blocked it.
WINAPI_STANDIN_API BOOL BlockInput(BOOL blockIt);

// Flashes the window's taskbar button (FLASHW_TRAY) until the window comes to the foreground
// (FLASHW_TIMERNOFG) or FLASHW_STOP, and redraws its caption (FLASHW_CAPTION). Sends the
// window a message, whatever the flags, and waits until its thread has handled it. Returns
// zero (the caption was not drawn active before).
WINAPI_STANDIN_API BOOL FlashWindowEx(PFLASHWINFO info);

// SW_RESTORE un-minimises a minimised window, leaving it maximised if it was, and
// un-maximises a window that is not minimised; every other command leaves the window as it is.
// Returns nonzero when the window was visible before the call, which every existing window is.
WINAPI_STANDIN_API BOOL ShowWindow(HWND window, int command);
// As ShowWindow, without waiting for the window's thread to carry the command out.
WINAPI_STANDIN_API BOOL ShowWindowAsync(HWND window, int command);

}  // extern "C"
