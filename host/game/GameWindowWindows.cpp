#include "host/game/GameWindow.h"

#include <stdexcept>
#include <string>

#include "host/console/ConsoleInput.h"

namespace standin_host {

namespace {

constexpr const wchar_t* kWindowClass = L"TarnwickStandinGameWindow";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;

}  // namespace

// Game thread only, like the window itself.
struct GameWindow::Platform {
    ConsoleOutput& console;
    GameLoop& gameLoop;
    // The frame to paint, while the frame listener pumps the window's messages; null otherwise.
    const Framebuffer* shown = nullptr;
    // Whether the window was the foreground window at the end of the last frame. The console
    // says when it comes to the front by what GetForegroundWindow reports, not by WM_ACTIVATE:
    // a window is also made active within its own thread while another program stays in front,
    // and a window that is active so gets no further WM_ACTIVATE when it then comes to the front
    // (so Wine does).
    bool inFront = false;

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Paint(HWND window) const;
    void Present(HWND window, const Framebuffer& frame, bool changed);
};

LRESULT CALLBACK GameWindow::Platform::Procedure(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* platform = reinterpret_cast<Platform*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (platform == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    switch (message) {
        case WM_PAINT:
            platform->Paint(window);
            return 0;
        case WM_ERASEBKGND:
            // Every paint covers the whole client area; erasing first would only flicker.
            return 1;
        case WM_CLOSE:
            // Closing the game ends it. The window itself goes only once the plugin has been
            // unloaded, as the plugin may look for it until then.
            ConsoleInput::RequestStop(kClosedReason);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void GameWindow::Platform::Paint(HWND window) const {
    PAINTSTRUCT paint;
    const HDC device = BeginPaint(window, &paint);
    if (shown != nullptr && device != nullptr) {
        // The frame's bytes are R, G, B, A in memory: masks say so, and a negative height says
        // that the top row comes first.
        struct {
            BITMAPINFOHEADER header;
            DWORD masks[3];
        } format{};
        format.header.biSize = sizeof format.header;
        format.header.biWidth = shown->Width();
        format.header.biHeight = -shown->Height();
        format.header.biPlanes = 1;
        format.header.biBitCount = 32;
        format.header.biCompression = BI_BITFIELDS;
        format.masks[0] = 0x000000FF;
        format.masks[1] = 0x0000FF00;
        format.masks[2] = 0x00FF0000;
        RECT client;
        GetClientRect(window, &client);
        StretchDIBits(device, 0, 0, client.right, client.bottom, 0, 0, shown->Width(),
                      shown->Height(), shown->Pixels().data(),
                      reinterpret_cast<const BITMAPINFO*>(&format), DIB_RGB_COLORS, SRCCOPY);
    }
    EndPaint(window, &paint);
}

void GameWindow::Platform::Present(HWND window, const Framebuffer& frame, bool changed) {
    shown = &frame;
    if (changed) {
        InvalidateRect(window, nullptr, FALSE);
    }
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    shown = nullptr;
    const bool nowInFront = GetForegroundWindow() == window;
    if (nowInFront && !inFront) {
        console.WriteLine("Game window brought to the front");
    }
    inFront = nowInFront;
}

GameWindow::GameWindow(ConsoleOutput& console, GameLoop& gameLoop)
    : platform(std::make_unique<Platform>(Platform{console, gameLoop})) {
    const Framebuffer first = gameLoop.LastFrame();
    // Made on the game thread, which then owns it and handles its messages between frames.
    gameLoop.RunOnGameThread([this, &first] {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &Platform::Procedure;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.lpszClassName = kWindowClass;
        if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            throw std::runtime_error("cannot register the game window's class (error " +
                                     std::to_string(GetLastError()) + ")");
        }
        // The client area holds the canvas at its own size.
        RECT frame{0, 0, first.Width(), first.Height()};
        AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
        window = CreateWindowExW(0, kWindowClass, kTitle, kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                 frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                 nullptr, instance, platform.get());
        if (window == nullptr) {
            throw std::runtime_error("cannot create the game window (error " +
                                     std::to_string(GetLastError()) + ")");
        }
        ShowWindow(window, SW_SHOWNORMAL);
        // Coming to the front as it first appears is nobody's request.
        platform->inFront = GetForegroundWindow() == window;
    });
    gameLoop.SetFrameListener([this](const Framebuffer& frame, bool changed) {
        platform->Present(window, frame, changed);
    });
}

GameWindow::~GameWindow() {
    platform->gameLoop.SetFrameListener({});
    platform->gameLoop.RunOnGameThread([this] { DestroyWindow(window); });
}

}  // namespace standin_host
