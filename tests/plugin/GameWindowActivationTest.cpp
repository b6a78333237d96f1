#include "plugin/GameWindowActivation.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "GameWindowActivationCases.h"
#include "winapi/StandinControl.h"

namespace {

using tarnwick::ActivateGameWindow;
using tarnwick::CollectProcessWindows;
using winapi_standin::WindowCall;

class GameWindowActivationTest : public ::testing::Test {
protected:
    void SetUp() override { winapi_standin::Reset(); }
    void TearDown() override { winapi_standin::Reset(); }

    static DWORD OwnProcess() { return GetCurrentProcessId(); }
    static DWORD OtherProcess() { return GetCurrentProcessId() + 1; }
};

TEST_F(GameWindowActivationTest, BringsOnlyTheFirstGameWindowOfThisProcessToTheFront) {
    for (const ActivationCase& c : ActivationCases()) {
        SCOPED_TRACE(c.name);
        winapi_standin::Reset();
        // The stand-in enumerates its windows in the order they were made.
        std::vector<HWND> windows;
        for (const WindowSetup& setup : c.windows) {
            windows.push_back(winapi_standin::CreateTopLevelWindow(
                setup.ownProcess ? OwnProcess() : OtherProcess(), setup.title));
            winapi_standin::SetMinimized(windows.back(), setup.state == WindowState::kMinimized);
            winapi_standin::SetMaximized(windows.back(), setup.state == WindowState::kMaximized);
        }
        winapi_standin::FailEnumeration(c.failEnumeration);

        // From a thread of its own, as the server thread does: the windows belong to this one,
        // the game's, which may be waiting for it and must never be waited for.
        std::thread([] { ActivateGameWindow(); }).join();
        EXPECT_EQ(winapi_standin::MessagesSentToOtherThreads(), 0);

        if (c.activated) {
            const HWND game = windows[*c.activated];
            // Foreground before restore, restored only when minimised, nothing else touched.
            std::vector<WindowCall> expected = {{"SetForegroundWindow", game, 0}};
            if (c.windows[*c.activated].state == WindowState::kMinimized) {
                expected.push_back({"ShowWindowAsync", game, SW_RESTORE});
            }
            EXPECT_EQ(winapi_standin::CallLog(), expected);
            EXPECT_EQ(winapi_standin::ForegroundWindow(), game);
        } else {
            EXPECT_EQ(winapi_standin::CallLog(), std::vector<WindowCall>{});
            EXPECT_EQ(winapi_standin::ForegroundWindow(), nullptr);
        }
        for (std::size_t i = 0; i < windows.size(); ++i) {
            const bool restored = c.activated == i;
            const WindowState state = c.windows[i].state;
            EXPECT_EQ(winapi_standin::IsMinimized(windows[i]),
                      state == WindowState::kMinimized && !restored)
                << "window " << i;
            EXPECT_EQ(winapi_standin::IsMaximized(windows[i]), state == WindowState::kMaximized)
                << "window " << i;
        }
    }
}

TEST_F(GameWindowActivationTest, CollectsTheWindowsOfThisProcessInEnumerationOrder) {
    const HWND first = winapi_standin::CreateTopLevelWindow(OwnProcess(), L"first");
    winapi_standin::CreateTopLevelWindow(OtherProcess(), L"foreign");
    const HWND gone = winapi_standin::CreateTopLevelWindow(OwnProcess(), L"gone");
    const HWND last = winapi_standin::CreateTopLevelWindow(OwnProcess(), L"last");
    winapi_standin::DestroyTopLevelWindow(gone);

    EXPECT_EQ(CollectProcessWindows(), (std::vector<HWND>{first, last}));
}

TEST_F(GameWindowActivationTest, CollectsNothingWhenTheEnumerationFailsAfterVisitingWindows) {
    winapi_standin::CreateTopLevelWindow(OwnProcess(), kGameTitle);
    winapi_standin::CreateTopLevelWindow(OwnProcess(), L"other");
    // The stand-in still visits every window before it reports the failure, so the windows
    // gathered meanwhile have to be dropped.
    winapi_standin::FailEnumeration(true);

    EXPECT_EQ(CollectProcessWindows(), std::vector<HWND>{});
}

}  // namespace
