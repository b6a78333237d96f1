#include "plugin/GameWindowActivation.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "GameWindowActivationCases.h"
#include "LogConsole.h"
#include "RecordingHost.h"
#include "winapi/StandinControl.h"

namespace {

using tarnwick::ActivateGameWindow;
using tarnwick::CollectProcessWindows;
using winapi_standin::KeyEvent;
using winapi_standin::WindowCall;

const std::string kKeptBehindLine =
    "Windows kept the game window behind the program in use: its taskbar button flashes instead";
constexpr WORD kUnassignedKey = 0xE8;

class GameWindowActivationTest : public ::testing::Test {
protected:
    void SetUp() override { winapi_standin::Reset(); }
    void TearDown() override { winapi_standin::Reset(); }

    static DWORD OwnProcess() { return GetCurrentProcessId(); }
    static DWORD OtherProcess() { return GetCurrentProcessId() + 1; }

    // From a thread of its own, as the server thread does: the windows belong to this one, the
    // game's, which may be waiting for it and must never be waited for.
    void ActivateFromAnotherThread() {
        std::thread([this] { ActivateGameWindow(facade); }).join();
    }

    RecordingHost host;
    ScopedLogConsole console;
    GameWrapper facade;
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

        ActivateFromAnotherThread();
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
        EXPECT_EQ(winapi_standin::KeyEvents(), std::vector<KeyEvent>{});
        EXPECT_EQ(host.PendingActions(), 0u);
        EXPECT_EQ(host.Lines(), std::vector<std::string>{});
    }
}

// The windows of a foreground case: the game's and another of this process, and the browser,
// where the user clicked the replay's button.
struct Desk {
    HWND game;
    HWND ownOther;
    HWND browser;
    DWORD browserProcess;
};

enum class Outcome {
    kAtOnce,    // the first request is granted
    kWithAlt,   // refused, then granted while the ALT key is down
    kKeptBack,  // refused both times, or the ALT could not be pressed
};

// Where the ALT sequence's keys went, when it was refused.
enum class KeysTo { kNone, kBrowser, kNowhere };

struct ForegroundCase {
    const char* name;
    std::function<void(const Desk&)> setUp;
    Outcome outcome;
    KeysTo refusedKeys;  // for kKeptBack
};

// The user clicked in the browser, which then gave the right to the process.
std::function<void(const Desk&)> BrowserAllows(DWORD allowed) {
    return [allowed](const Desk& d) {
        winapi_standin::UserClicks(d.browser);
        winapi_standin::RunAsProcess(
            d.browserProcess, [allowed] { ASSERT_NE(AllowSetForegroundWindow(allowed), FALSE); });
    };
}

std::vector<ForegroundCase> ForegroundCases() {
    const DWORD own = GetCurrentProcessId();
    return {
        {"another window of this process in front",
         [](const Desk& d) { winapi_standin::UserClicks(d.ownOther); }, Outcome::kAtOnce,
         KeysTo::kNone},
        {"the browser in front gave this process the right", BrowserAllows(own), Outcome::kAtOnce,
         KeysTo::kNone},
        {"the browser in front gave every process the right", BrowserAllows(ASFW_ANY),
         Outcome::kAtOnce, KeysTo::kNone},
        {"the browser in front had the user's last input",
         [](const Desk& d) { winapi_standin::UserClicks(d.browser); }, Outcome::kWithAlt,
         KeysTo::kNone},
        {"the browser gave the right, then the user clicked in it again",
         [own](const Desk& d) {
             BrowserAllows(own)(d);
             winapi_standin::UserClicks(d.browser);
         },
         Outcome::kWithAlt, KeysTo::kNone},
        {"the browser in front locked the foreground",
         [](const Desk& d) {
             winapi_standin::UserClicks(d.browser);
             winapi_standin::RunAsProcess(
                 d.browserProcess, [] { ASSERT_NE(LockSetForegroundWindow(LSFW_LOCK), FALSE); });
         },
         Outcome::kWithAlt, KeysTo::kNone},
        {"the browser in front runs elevated",
         [](const Desk& d) {
             winapi_standin::UserClicks(d.browser);
             winapi_standin::SetElevated(d.browserProcess, true);
         },
         Outcome::kKeptBack, KeysTo::kNowhere},
        {"the user opened the browser's menu bar",
         [](const Desk& d) {
             winapi_standin::UserClicks(d.browser);
             winapi_standin::RunAsProcess(d.browserProcess, [] {
                 INPUT alt[2] = {};
                 alt[0].type = alt[1].type = INPUT_KEYBOARD;
                 alt[0].ki.wVk = alt[1].ki.wVk = VK_MENU;
                 alt[1].ki.dwFlags = KEYEVENTF_KEYUP;
                 ASSERT_EQ(SendInput(2, alt, sizeof(INPUT)), 2u);
             });
             ASSERT_EQ(winapi_standin::ActiveMenuBar(), d.browser);
         },
         Outcome::kKeptBack, KeysTo::kBrowser},
        {"another thread blocks input",
         [](const Desk& d) {
             winapi_standin::UserClicks(d.browser);
             ASSERT_NE(BlockInput(TRUE), FALSE);  // this thread's, not the activation's
         },
         Outcome::kKeptBack, KeysTo::kNone},
    };
}

TEST_F(GameWindowActivationTest, FollowsWindowsForegroundRules) {
    for (const ForegroundCase& c : ForegroundCases()) {
        SCOPED_TRACE(c.name);
        winapi_standin::Reset();
        host.ClearLines();
        const DWORD browserProcess = OtherProcess();
        const Desk desk{winapi_standin::CreateTopLevelWindow(OwnProcess(), kGameTitle),
                        winapi_standin::CreateTopLevelWindow(OwnProcess(), L"Host console"),
                        winapi_standin::CreateTopLevelWindow(browserProcess, L"Replays - Browser"),
                        browserProcess};
        winapi_standin::SetMinimized(desk.game, true);
        c.setUp(desk);
        const std::vector<KeyEvent> keysBefore = winapi_standin::KeyEvents();
        const HWND menuBarBefore = winapi_standin::ActiveMenuBar();
        const HWND foregroundBefore = winapi_standin::ForegroundWindow();

        ActivateFromAnotherThread();
        host.PumpGameThread();  // the game thread, to which the flash is handed

        std::vector<KeyEvent> keys = winapi_standin::KeyEvents();
        keys.erase(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(keysBefore.size()));
        const WindowCall request{"SetForegroundWindow", desk.game, 0};
        const WindowCall restore{"ShowWindowAsync", desk.game, SW_RESTORE};
        const WindowCall flash{"FlashWindowEx", desk.game, FLASHW_TRAY | FLASHW_TIMERNOFG};
        const auto altSequence = [](HWND altDownTo, HWND restTo) {
            return std::vector<KeyEvent>{{VK_MENU, false, altDownTo},
                                         {kUnassignedKey, false, restTo},
                                         {kUnassignedKey, true, restTo},
                                         {VK_MENU, true, restTo}};
        };
        switch (c.outcome) {
            case Outcome::kAtOnce:
                EXPECT_EQ(winapi_standin::CallLog(), (std::vector<WindowCall>{request, restore}));
                EXPECT_EQ(keys, std::vector<KeyEvent>{});
                break;
            case Outcome::kWithAlt:
                EXPECT_EQ(winapi_standin::CallLog(),
                          (std::vector<WindowCall>{request, request, restore}));
                // Pressed while the browser was in front, the rest after the game came.
                EXPECT_EQ(keys, altSequence(desk.browser, desk.game));
                break;
            case Outcome::kKeptBack:
                if (c.refusedKeys == KeysTo::kNone) {
                    EXPECT_EQ(winapi_standin::CallLog(), (std::vector<WindowCall>{request, flash}));
                    EXPECT_EQ(keys, std::vector<KeyEvent>{});
                } else {
                    EXPECT_EQ(winapi_standin::CallLog(),
                              (std::vector<WindowCall>{request, request, flash}));
                    const HWND to = c.refusedKeys == KeysTo::kBrowser ? desk.browser : nullptr;
                    EXPECT_EQ(keys, altSequence(to, to));
                }
                break;
        }
        const bool inFront = c.outcome != Outcome::kKeptBack;
        EXPECT_EQ(winapi_standin::ForegroundWindow(), inFront ? desk.game : foregroundBefore);
        EXPECT_EQ(winapi_standin::IsMinimized(desk.game), !inFront);
        EXPECT_EQ(winapi_standin::IsFlashing(desk.game), !inFront);
        EXPECT_EQ(host.Lines(),
                  inFront ? std::vector<std::string>{} : std::vector<std::string>{kKeptBehindLine});
        // Nothing held, no menu bar opened by the sequence, and the game thread never waited for.
        EXPECT_EQ(winapi_standin::KeysDown(), std::vector<WORD>{});
        EXPECT_EQ(winapi_standin::ActiveMenuBar(), inFront ? nullptr : menuBarBefore);
        EXPECT_EQ(winapi_standin::MessagesSentToOtherThreads(), 0);
        BlockInput(FALSE);
    }
}

// Blocks input from a thread of its own, as another program may at any moment: only the
// blocking thread may unblock it.
class InputBlocker {
public:
    ~InputBlocker() { Unblock(); }
    void Block() {
        std::promise<void> blocked;
        thread = std::thread([this, &blocked] {
            EXPECT_NE(BlockInput(TRUE), FALSE);
            blocked.set_value();
            unblock.get_future().wait();
            EXPECT_NE(BlockInput(FALSE), FALSE);
        });
        blocked.get_future().wait();
    }
    void Unblock() {
        if (thread.joinable()) {
            unblock.set_value();
            thread.join();
        }
    }

private:
    std::promise<void> unblock;
    std::thread thread;
};

const std::string kAltOwedLine =
    "Could not release the ALT key pressed to bring the game window to the front, as input is "
    "blocked: it is tried again every frame, and pressing ALT once releases it";
const std::string kAltReleasedLine =
    "The ALT key pressed to bring the game window to the front was released";

// Input blocked between the ALT's press and its release would leave ALT down for every program
// of the desktop: the release goes in on a later frame, once input flows again. A host whose
// Execute runs the action at once has no later frame, and each try would run inside the one
// before, without end: there the release is tried once more, and the console says that ALT
// stays down until the user presses it.
TEST_F(GameWindowActivationTest, AltReleaseKeptOutByBlockedInputGoesInOnALaterFrame) {
    struct Case {
        const char* name;
        bool actionsAtOnce;
        std::string lastLine;
    };
    const Case cases[] = {
        {"a host that runs work on later frames", false, kAltReleasedLine},
        {"a host that runs work at once", true,
         "The host runs work for the game thread at once instead of on a later frame, so the ALT "
         "key pressed to bring the game window to the front is not tried again: pressing ALT "
         "once releases it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        winapi_standin::Reset();
        host.ClearLines();
        host.RunActionsAtOnce(c.actionsAtOnce);
        const HWND game = winapi_standin::CreateTopLevelWindow(OwnProcess(), kGameTitle);
        const HWND browser = winapi_standin::CreateTopLevelWindow(OtherProcess(), L"Browser");
        winapi_standin::UserClicks(browser);
        InputBlocker blocker;
        bool pressed = false;
        winapi_standin::SetSendInputListener([&] {
            if (!std::exchange(pressed, true)) {
                blocker.Block();  // right after the press
            }
        });

        ActivateFromAnotherThread();
        EXPECT_EQ(winapi_standin::ForegroundWindow(), game);
        EXPECT_EQ(winapi_standin::KeysDown(), std::vector<WORD>{VK_MENU});
        if (!c.actionsAtOnce) {
            EXPECT_EQ(host.Lines(), std::vector<std::string>{kAltOwedLine});
            host.PumpGameThread();
            host.PumpGameThread();
            EXPECT_EQ(winapi_standin::KeysDown(), std::vector<WORD>{VK_MENU});  // still blocked

            blocker.Unblock();
            host.PumpGameThread();
            EXPECT_EQ(winapi_standin::KeysDown(), std::vector<WORD>{});
            EXPECT_EQ(winapi_standin::ActiveMenuBar(), nullptr);
        }
        EXPECT_EQ(host.Lines(), (std::vector<std::string>{kAltOwedLine, c.lastLine}));
        EXPECT_EQ(host.PendingActions(), 0u);
        winapi_standin::SetSendInputListener(nullptr);
        host.RunActionsAtOnce(false);
    }
}

// A user who holds ALT (ALT+Tab, say) gets no ALT of the plugin's, whose release would come
// under their finger; a user who brought the game forward before the game thread's frame needs
// no flash.
TEST_F(GameWindowActivationTest, LeavesTheUsersAltAloneAndFlashesOnlyAWindowStillBehind) {
    struct Case {
        const char* name;
        bool userHoldsAlt;
        bool userBringsTheGame;
    };
    const Case cases[] = {
        {"the user holds ALT", true, false},
        {"the user brought the game forward", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        winapi_standin::Reset();
        host.ClearLines();
        const DWORD browserProcess = OtherProcess();
        const HWND game = winapi_standin::CreateTopLevelWindow(OwnProcess(), kGameTitle);
        const HWND browser = winapi_standin::CreateTopLevelWindow(browserProcess, L"Browser");
        winapi_standin::UserClicks(browser);
        winapi_standin::SetElevated(browserProcess, true);  // refused even with the ALT
        tarnwick::ForegroundCalls calls;
        if (c.userHoldsAlt) {
            // As Windows reports a key the user holds in another program.
            calls.getAsyncKeyState = [](int key) {
                return static_cast<SHORT>(key == VK_MENU ? 0x8000 : 0);
            };
        }
        std::thread([&] { ActivateGameWindow(facade, calls); }).join();
        if (c.userHoldsAlt) {
            EXPECT_EQ(winapi_standin::KeyEvents(), std::vector<KeyEvent>{});
        }
        if (c.userBringsTheGame) {
            winapi_standin::UserClicks(game);
        }
        EXPECT_EQ(host.Lines(), std::vector<std::string>{});  // said when flashed, not before
        host.PumpGameThread();
        EXPECT_EQ(winapi_standin::IsFlashing(game), !c.userBringsTheGame);
        EXPECT_EQ(host.Lines(), c.userBringsTheGame ? std::vector<std::string>{}
                                                    : std::vector<std::string>{kKeptBehindLine});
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
