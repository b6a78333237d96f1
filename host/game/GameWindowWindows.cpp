#include "host/game/GameWindow.h"

#include <stdexcept>
#include <string>

#include <windowsx.h>

#include "host/console/ConsoleInput.h"

namespace standin_host {

namespace {

constexpr const wchar_t* kWindowClass = L"TarnwickStandinGameWindow";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
// Bit 30 of a key message's lParam: the key was already down (a repeat).
constexpr LPARAM kKeyWasDown = LPARAM{1} << 30;

// The keys Dear ImGui needs to move through and use the settings window from the keyboard.
constexpr struct {
    WPARAM virtualKey;
    ImGuiKey key;
} kUiKeys[] = {
    {VK_TAB, ImGuiKey_Tab},
    {VK_LEFT, ImGuiKey_LeftArrow},
    {VK_RIGHT, ImGuiKey_RightArrow},
    {VK_UP, ImGuiKey_UpArrow},
    {VK_DOWN, ImGuiKey_DownArrow},
    {VK_PRIOR, ImGuiKey_PageUp},
    {VK_NEXT, ImGuiKey_PageDown},
    {VK_HOME, ImGuiKey_Home},
    {VK_END, ImGuiKey_End},
    {VK_INSERT, ImGuiKey_Insert},
    {VK_DELETE, ImGuiKey_Delete},
    {VK_BACK, ImGuiKey_Backspace},
    {VK_SPACE, ImGuiKey_Space},
    {VK_RETURN, ImGuiKey_Enter},
    {VK_ESCAPE, ImGuiKey_Escape},
    {'A', ImGuiKey_A},
    {'C', ImGuiKey_C},
    {'V', ImGuiKey_V},
    {'X', ImGuiKey_X},
    {'Y', ImGuiKey_Y},
    {'Z', ImGuiKey_Z},
};

}  // namespace

// Game thread only, like the window itself.
struct GameWindow::Platform {
    ConsoleOutput& console;
    SettingsWindow& settings;
    int canvasWidth;
    int canvasHeight;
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
    // The mouse's position in canvas pixels: the client area shows the canvas stretched.
    void PostMouseMove(HWND window, LPARAM position) const;
    void PostKey(WPARAM virtualKey, LPARAM flags, bool down) const;
};

void GameWindow::Platform::PostMouseMove(HWND window, LPARAM position) const {
    RECT client;
    GetClientRect(window, &client);
    settings.Post(UiEvent::MouseMoveInWindow(GET_X_LPARAM(position), GET_Y_LPARAM(position),
                                             client.right, client.bottom, canvasWidth,
                                             canvasHeight));
}

void GameWindow::Platform::PostKey(WPARAM virtualKey, LPARAM flags, bool down) const {
    if (virtualKey == VK_F2) {
        if (down && (flags & kKeyWasDown) == 0) {
            settings.Toggle();
        }
        return;
    }
    for (const auto& mapped : kUiKeys) {
        if (mapped.virtualKey == virtualKey) {
            settings.Post(UiEvent::Key(mapped.key, down));
            return;
        }
    }
}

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
        case WM_MOUSEMOVE:
            platform->PostMouseMove(window, lParam);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            // A drag that leaves the window still ends in it.
            SetCapture(window);
            platform->PostMouseMove(window, lParam);
            platform->settings.Post(UiEvent::MouseButton(message == WM_LBUTTONDOWN   ? 0
                                                         : message == WM_RBUTTONDOWN ? 1
                                                                                     : 2,
                                                         true));
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            ReleaseCapture();
            platform->PostMouseMove(window, lParam);
            platform->settings.Post(UiEvent::MouseButton(message == WM_LBUTTONUP   ? 0
                                                         : message == WM_RBUTTONUP ? 1
                                                                                   : 2,
                                                         false));
            return 0;
        case WM_MOUSEWHEEL:
            platform->settings.Post(UiEvent::MouseWheel(
                static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / WHEEL_DELTA));
            return 0;
        case WM_KEYDOWN:
        case WM_KEYUP:
            platform->PostKey(wParam, lParam, message == WM_KEYDOWN);
            return 0;
        case WM_CHAR:
            // Characters outside the Basic Multilingual Plane come as two halves; the settings
            // window takes no text that needs them.
            if (wParam >= 0x20 && (wParam < 0xD800 || wParam > 0xDFFF)) {
                platform->settings.Post(UiEvent::Text(static_cast<unsigned int>(wParam)));
            }
            return 0;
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

GameWindow::GameWindow(ConsoleOutput& console, GameLoop& gameLoop, SettingsWindow& settings, bool)
    : loop(gameLoop) {
    const Framebuffer first = gameLoop.LastFrame();
    platform =
        std::make_unique<Platform>(Platform{console, settings, first.Width(), first.Height()});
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
    loop.SetFrameListener({});
    loop.RunOnGameThread([this] { DestroyWindow(window); });
}

}  // namespace standin_host
