#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ConsoleCapture.h"
#include "TemporaryFolder.h"
#include "host/program/GameWindow.h"
#include "host/program/StandinBackend.h"
#include "winapi/StandinControl.h"

using namespace std::chrono_literals;

namespace {

class StandinBackendTest : public ::testing::Test {
protected:
    TemporaryFolder data;
    ConsoleCapture capture;
    standin_host::ConsoleVariables cvars;
    standin_host::GameLoop loop{16, 16, capture.Console()};
    standin_host::HttpClient http{
        {}, [this](const std::string& line) { capture.Console().WriteLine(line); }};
    standin_host::StandinBackend backend{data.Path(), capture.Console(), cvars, loop, http};
};

TEST_F(StandinBackendTest, PlayReplayLogsThePathAndSizeOfTheFile) {
    const auto replay = data.Path() / "abc.replay";
    std::ofstream(replay) << "12345";
    const auto missing = data.Path() / "missing.replay";
    loop.RunOnGameThread([&] {
        backend.PlayReplay(replay.wstring());
        backend.PlayReplay(missing.wstring());
    });
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Playing replay " + replay.string() + " (5 bytes)");
    EXPECT_EQ(lines[1].rfind("Playing replay " + missing.string() + " failed: ", 0), 0u)
        << lines[1];
    EXPECT_EQ(backend.PlayedReplays(), (std::vector<std::filesystem::path>{replay, missing}));
}

TEST_F(StandinBackendTest, PlayReplayOffTheGameThreadIsReported) {
    const auto replay = data.Path() / "abc.replay";
    std::ofstream(replay) << "12345";
    backend.PlayReplay(replay.wstring());
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Error: PlayReplay called outside the game thread, for " + replay.string());
}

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

TEST_F(StandinBackendTest, TheGameWindowSaysWhenItIsBroughtToTheFront) {
    winapi_standin::Reset();
    auto window = std::make_unique<standin_host::GameWindow>(capture.Console(), loop);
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

}  // namespace
