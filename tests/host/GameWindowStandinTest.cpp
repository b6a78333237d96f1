// The game window on Linux: a window of the Win32 stand-in, which the plugin finds and brings
// forward like the real one (whose own test runs under Wine).
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConsoleCapture.h"
#include "host/game/GameWindow.h"
#include "winapi/StandinControl.h"

namespace {

// The titles of this process's top-level windows, found the way the plugin looks for the game.
std::vector<std::wstring> TitlesOfThisProcess() {
    std::vector<std::wstring> titles;
    EnumWindows(
        [](HWND handle, LPARAM context) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(handle, &process);
            std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(handle)) + 1, L'\0');
            title.resize(static_cast<std::size_t>(
                GetWindowTextW(handle, title.data(), static_cast<int>(title.size()))));
            if (process == GetCurrentProcessId()) {
                reinterpret_cast<std::vector<std::wstring>*>(context)->push_back(title);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&titles));
    return titles;
}

TEST(GameWindowStandinTest, SaysWhenItIsBroughtToTheFront) {
    ConsoleCapture capture;
    standin_host::SettingsWindow settings{capture.Console()};
    standin_host::GameLoop loop{16, 16, capture.Console()};
    winapi_standin::Reset();
    auto window =
        std::make_unique<standin_host::GameWindow>(capture.Console(), loop, settings, false);
    const HWND browser = winapi_standin::CreateTopLevelWindow(GetCurrentProcessId(), L"Browser");
    EXPECT_EQ(TitlesOfThisProcess(),
              (std::vector<std::wstring>{L"Pitchroar (64-bit, DX11, Cooked)", L"Browser"}));

    ASSERT_NE(SetForegroundWindow(browser), 0);
    ASSERT_NE(SetForegroundWindow(window->Handle()), 0);
    EXPECT_EQ(winapi_standin::ForegroundWindow(), window->Handle());
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"Game window brought to the front"});

    window.reset();
    EXPECT_EQ(TitlesOfThisProcess(), std::vector<std::wstring>{L"Browser"});
    winapi_standin::Reset();
}

TEST(GameWindowStandinTest, SaysNothingWhenWindowsKeepsItBehind) {
    ConsoleCapture capture;
    standin_host::SettingsWindow settings{capture.Console()};
    standin_host::GameLoop loop{16, 16, capture.Console()};
    winapi_standin::Reset();
    auto window =
        std::make_unique<standin_host::GameWindow>(capture.Console(), loop, settings, false);
    // The user works in the browser, another program: this process may not take the front.
    const HWND browser =
        winapi_standin::CreateTopLevelWindow(GetCurrentProcessId() + 1, L"Replays - Browser");
    winapi_standin::UserClicks(browser);

    EXPECT_EQ(SetForegroundWindow(window->Handle()), 0);
    EXPECT_EQ(winapi_standin::ForegroundWindow(), browser);
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{});

    // The user clicks the flashing button.
    winapi_standin::UserClicks(window->Handle());
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"Game window brought to the front"});
    window.reset();
    winapi_standin::Reset();
}

}  // namespace
