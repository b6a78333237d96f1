#pragma once

#include <string>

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

// A top-level window of this process, owned by the calling thread, for tests of game window
// activation: a real window on Windows, a window of the Win32 stand-in elsewhere. Destroyed
// when it goes.
class TestWindow {
public:
    explicit TestWindow(const std::wstring& title);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND Handle() const { return window; }
    void Minimize();
    void Maximize();
    bool IsMinimized() const;
    bool IsMaximized() const;
    bool IsForeground() const;

private:
    HWND window;
};
