// The Windows game window: a real top-level window of the game thread that shows each frame of
// the canvas. Run under Wine with its null graphics driver, whose windows still paint into
// memory that the test reads back.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ConsoleCapture.h"
#include "PollUntil.h"
#include "host/console/ConsoleInput.h"
#include "host/game/GameLoop.h"
#include "host/game/GameWindow.h"
#include "ostrel/CanvasWrapper.h"

using namespace std::chrono_literals;

namespace {

// Wider than the narrowest window the system allows, so that the client area is the canvas.
constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct FoundWindow {
    HWND window;
    DWORD thread;
};

std::vector<FoundWindow> GameWindowsOfThisProcess() {
    std::vector<FoundWindow> found;
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            DWORD process = 0;
            const DWORD thread = GetWindowThreadProcessId(window, &process);
            wchar_t title[128] = {};
            GetWindowTextW(window, title, 128);
            if (process == GetCurrentProcessId() &&
                std::wstring(title) == standin_host::GameWindow::kTitle) {
                reinterpret_cast<std::vector<FoundWindow>*>(context)->push_back({window, thread});
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The window's client area as it stands, as RGBA rows; read on the window's own thread.
std::vector<std::uint8_t> ClientPixels(HWND window) {
    const HDC source = GetDC(window);
    const HDC copy = CreateCompatibleDC(source);
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = kWidth;
    format.bmiHeader.biHeight = -kHeight;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(copy, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ previous = SelectObject(copy, bitmap);
    BitBlt(copy, 0, 0, kWidth, kHeight, source, 0, 0, SRCCOPY);
    GdiFlush();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth * kHeight * 4));
    const auto* bgra = static_cast<const std::uint8_t*>(bits);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = bgra[i + 2];
        pixels[i + 1] = bgra[i + 1];
        pixels[i + 2] = bgra[i];
        pixels[i + 3] = 255;
    }
    SelectObject(copy, previous);
    DeleteObject(bitmap);
    DeleteDC(copy);
    ReleaseDC(window, source);
    return pixels;
}

class GameWindowTest : public ::testing::Test {
protected:
    ConsoleCapture capture;
    standin_host::SettingsWindow settings{capture.Console()};
    standin_host::GameLoop loop{kWidth, kHeight, capture.Console()};
};

TEST_F(GameWindowTest, IsOneTopLevelWindowOfTheGameThreadWithTheGamesTitle) {
    DWORD gameThread = 0;
    loop.RunOnGameThread([&] { gameThread = GetCurrentThreadId(); });
    {
        standin_host::GameWindow window(capture.Console(), loop, settings);
        const auto found = GameWindowsOfThisProcess();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].window, window.Handle());
        EXPECT_EQ(found[0].thread, gameThread);
        EXPECT_NE(IsWindowVisible(window.Handle()), FALSE);
        RECT client{};
        GetClientRect(window.Handle(), &client);
        EXPECT_EQ(client.right, kWidth);
        EXPECT_EQ(client.bottom, kHeight);
    }
    EXPECT_TRUE(GameWindowsOfThisProcess().empty());
}

TEST_F(GameWindowTest, ShowsEachFrameOfTheCanvasAsItIsDrawn) {
    standin_host::GameWindow window(capture.Console(), loop, settings);
    standin_host::Framebuffer background(kWidth, kHeight);
    background.Fill(standin_host::GameLoop::kBackground);
    const auto shown = [&] {
        std::vector<std::uint8_t> pixels;
        loop.RunOnGameThread([&] { pixels = ClientPixels(window.Handle()); });
        return pixels;
    };
    EXPECT_TRUE(PollUntil([&] { return shown() == background.Pixels(); }, 5s))
        << "the background frame";

    // A drawable changes the canvas: the window follows.
    loop.RegisterDrawable([](CanvasWrapper canvas) {
        canvas.SetColor(LinearColor{255.f, 255.f, 255.f, 255.f});
        canvas.SetPosition(Vector2F{4.f, 4.f});
        canvas.DrawString("42%", 2.f, 2.f);
    });
    ASSERT_TRUE(PollUntil([&] { return loop.LastFrame().Pixels() != background.Pixels(); }, 5s));
    const standin_host::Framebuffer labelled = loop.LastFrame();
    EXPECT_TRUE(PollUntil([&] { return shown() == labelled.Pixels(); }, 5s))
        << "the frame with the label";
}

TEST_F(GameWindowTest, ClosingItStopsTheHostButTheWindowStaysForTheUnload) {
    standin_host::ConsoleInput input;
    standin_host::GameWindow window(capture.Console(), loop, settings);
    // Sent, not posted: this returns once the game thread has handled it between two frames.
    SendMessageW(window.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(input.NextLine(), std::nullopt);
    EXPECT_EQ(input.StopReason(), "game window closed");
    // The plugin is unloaded after the stop and may look for the window until then.
    EXPECT_NE(IsWindow(window.Handle()), FALSE);
    EXPECT_EQ(GameWindowsOfThisProcess().size(), 1u);
}

// Another program's window, the browser's: a window of a thread of its own that handles its
// messages until it goes.
class BrowserWindow {
public:
    BrowserWindow() {
        std::promise<HWND> made;
        thread = std::thread([this, &made] {
            const HWND browser = CreateWindowExW(
                0, L"STATIC", L"Replays - Browser", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320,
                200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
            made.set_value(browser);
            MSG message;
            while (!stop) {
                while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
                    DispatchMessageW(&message);
                }
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            }
            DestroyWindow(browser);
        });
        window = made.get_future().get();
    }
    ~BrowserWindow() {
        stop = true;
        thread.join();
    }
    BrowserWindow(const BrowserWindow&) = delete;
    BrowserWindow& operator=(const BrowserWindow&) = delete;

    HWND Handle() const { return window; }

private:
    std::atomic<bool> stop{false};
    std::thread thread;
    HWND window = nullptr;
};

TEST_F(GameWindowTest, SaysItCameToTheFrontOnlyWhenItIsTheForegroundWindow) {
    standin_host::GameWindow window(capture.Console(), loop, settings);
    const BrowserWindow browser;
    ASSERT_NE(browser.Handle(), nullptr);
    ASSERT_NE(SetForegroundWindow(browser.Handle()), FALSE);
    // Frames run on: each looks at what the window manager reports.
    const auto framesLater = [this](std::uint64_t frames) {
        const std::uint64_t until = loop.FramesCompleted() + frames;
        return PollUntil([&] { return loop.FramesCompleted() >= until; }, 5s);
    };
    ASSERT_TRUE(framesLater(3));
    const std::vector<std::string> none;
    EXPECT_EQ(capture.Lines(), none);

    // Active within the game thread, but the browser stays in front: Windows does so when it
    // refuses the foreground to a program in the background.
    loop.RunOnGameThread([&window] { SetActiveWindow(window.Handle()); });
    ASSERT_TRUE(framesLater(3));
    ASSERT_EQ(GetForegroundWindow(), browser.Handle());
    EXPECT_EQ(capture.Lines(), none);

    ASSERT_NE(SetForegroundWindow(window.Handle()), FALSE);
    EXPECT_TRUE(capture.WaitForLine("Game window brought to the front", 5s));
    ASSERT_TRUE(framesLater(3));
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"Game window brought to the front"});
}

}  // namespace
