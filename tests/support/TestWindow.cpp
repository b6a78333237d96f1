#include "TestWindow.h"

#include <stdexcept>

#if defined(_WIN32)

namespace {

const wchar_t* WindowClass() {
    // A class name can be registered only once per process, so a static holds the result. If the
    // registration throws, the static stays unset and the next window tries again.
    static const wchar_t* const name = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"TarnwickTestWindow";
        if (RegisterClassW(&windowClass) == 0) {
            throw std::runtime_error("RegisterClassW failed: error " +
                                     std::to_string(GetLastError()));
        }
        return windowClass.lpszClassName;
    }();
    return name;
}

}  // namespace

TestWindow::TestWindow(const std::wstring& title)
    : window(CreateWindowExW(0, WindowClass(), title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                             0, 320, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)) {
    if (window == nullptr) {
        throw std::runtime_error("CreateWindowExW failed: error " + std::to_string(GetLastError()));
    }
}

// Win32 lets only the thread that created a window destroy it.
TestWindow::~TestWindow() { DestroyWindow(window); }

void TestWindow::Minimize() { ShowWindow(window, SW_MINIMIZE); }

void TestWindow::Maximize() { ShowWindow(window, SW_MAXIMIZE); }

bool TestWindow::IsMinimized() const { return IsIconic(window) != FALSE; }

bool TestWindow::IsMaximized() const { return IsZoomed(window) != FALSE; }

bool TestWindow::IsForeground() const { return GetForegroundWindow() == window; }

#else

#  include "winapi/StandinControl.h"

TestWindow::TestWindow(const std::wstring& title)
    : window(winapi_standin::CreateTopLevelWindow(GetCurrentProcessId(), title)) {}

TestWindow::~TestWindow() { winapi_standin::DestroyTopLevelWindow(window); }

void TestWindow::Minimize() { winapi_standin::SetMinimized(window, true); }

void TestWindow::Maximize() { winapi_standin::SetMaximized(window, true); }

bool TestWindow::IsMinimized() const { return winapi_standin::IsMinimized(window); }

bool TestWindow::IsMaximized() const { return winapi_standin::IsMaximized(window); }

bool TestWindow::IsForeground() const { return winapi_standin::ForegroundWindow() == window; }

#endif
