#include "plugin/GameWindowActivation.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "winapi/StandinControl.h"

namespace {

using tarnwick::ActivateGameWindow;
using tarnwick::CollectProcessWindows;
using winapi_standin::WindowCall;

const std::wstring kGameTitle = L"Pitchroar (64-bit, DX11, Cooked)";

class GameWindowActivationTest : public ::testing::Test {
protected:
    void SetUp() override { winapi_standin::Reset(); }
    void TearDown() override { winapi_standin::Reset(); }

    static DWORD OwnProcess() { return GetCurrentProcessId(); }
    static DWORD OtherProcess() { return GetCurrentProcessId() + 1; }
};

struct WindowSetup {
    bool ownProcess;
    std::wstring title;
    bool minimized;
};

struct ActivationCase {
    const char* name;
    std::vector<WindowSetup> windows;  // created in this order
    bool failEnumeration;
    std::optional<std::size_t> activated;  // index into windows
};

TEST_F(GameWindowActivationTest, BringsOnlyTheFirstGameWindowOfThisProcessToTheFront) {
    const ActivationCase cases[] = {
        {"exact title", {{true, kGameTitle, false}}, false, 0},
        {"text before and after",
         {{true, L"[dev] " + kGameTitle + L" - Stadium", false}},
         false,
         0},
        {"text before only", {{true, L"Editor " + kGameTitle, false}}, false, 0},
        {"text after only", {{true, kGameTitle + L" 2.14", false}}, false, 0},
        {"other letter case",
         {{true, L"Pitchroar (64-bit, DX11, cooked)", false}},
         false,
         std::nullopt},
        {"title cut short",
         {{true, L"Pitchroar (64-bit, DX11, Cooked", false}},
         false,
         std::nullopt},
        {"game title in another process only",
         {{false, kGameTitle, false}, {true, L"Tarnwick", false}},
         false,
         std::nullopt},
        {"game title in another process first",
         {{false, kGameTitle, false}, {true, kGameTitle, false}},
         false,
         1},
        {"several game windows",
         {{true, L"Browser", false}, {true, kGameTitle, false}, {true, kGameTitle, false}},
         false,
         1},
        {"minimised game window", {{true, kGameTitle, true}}, false, 0},
        {"title longer than a first read",
         {{true, std::wstring(300, L'x') + kGameTitle, false}},
         false,
         0},
        {"empty title before the game", {{true, L"", false}, {true, kGameTitle, false}}, false, 1},
        {"empty title only", {{true, L"", false}}, false, std::nullopt},
        {"no windows", {}, false, std::nullopt},
        {"enumeration fails", {{true, kGameTitle, true}}, true, std::nullopt},
    };
    for (const ActivationCase& c : cases) {
        SCOPED_TRACE(c.name);
        winapi_standin::Reset();
        std::vector<HWND> windows;
        for (const WindowSetup& setup : c.windows) {
            windows.push_back(winapi_standin::CreateTopLevelWindow(
                setup.ownProcess ? OwnProcess() : OtherProcess(), setup.title));
            winapi_standin::SetMinimized(windows.back(), setup.minimized);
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
            if (c.windows[*c.activated].minimized) {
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
            EXPECT_EQ(winapi_standin::IsMinimized(windows[i]), c.windows[i].minimized && !restored)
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
