#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "winapi/StandinControl.h"
#include "winapi/Windows.h"

namespace {

class WindowManagerTest : public ::testing::Test {
protected:
    // Reset runs before the test as well as after it, so nothing left by code outside this fixture
    // can reach the test.
    void SetUp() override { winapi_standin::Reset(); }
    void TearDown() override { winapi_standin::Reset(); }

    static DWORD OwnProcess() { return GetCurrentProcessId(); }
};

// Collects every visited window and answers with `answer`.
struct Visit {
    std::vector<HWND> visited;
    BOOL answer = TRUE;
};

// EnumWindows hands its LPARAM through unchanged, so it carries the address of the Visit.
// Returning FALSE ends the enumeration.
BOOL CALLBACK RecordVisit(HWND window, LPARAM context) {
    auto& visit = *reinterpret_cast<Visit*>(context);
    visit.visited.push_back(window);
    return visit.answer;
}

// The length excludes the terminating NUL, so "Pitchroar" with 9 characters needs a buffer of 10.
// The final size is the count really copied, which makes the result empty when the window
// disappears before or between the two calls.
std::wstring ReadTitle(HWND window) {
    std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    title.resize(static_cast<std::size_t>(
        GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
    return title;
}

TEST_F(WindowManagerTest, CopiesTheTitleAsWin32Does) {
    const HWND window = winapi_standin::CreateTopLevelWindow(OwnProcess(), L"Pitchroar");
    struct Case {
        int maxCount;
        int copied;
        std::wstring text;
    };
    // maxCount includes the terminating NUL: 4 leaves room for "Pit", 10 is the first size that
    // holds all nine characters, and 1 yields an empty text.
    const Case cases[] = {
        {1, 0, L""},           {4, 3, L"Pit"},        {9, 8, L"Pitchroa"},
        {10, 9, L"Pitchroar"}, {20, 9, L"Pitchroar"},
    };
    EXPECT_EQ(GetWindowTextLengthW(window), 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxCount);
        std::wstring buffer(32, L'#');
        EXPECT_EQ(GetWindowTextW(window, buffer.data(), c.maxCount), c.copied);
        // For maxCount 4 the first five characters must be "Pit", NUL and '#': the text is
        // terminated and nothing behind the NUL is touched.
        EXPECT_EQ(buffer.substr(0, c.text.size() + 2), c.text + L'\0' + L'#');
    }

    // With a count of 0 there is no room even for the NUL, so the buffer must stay as it was.
    std::wstring untouched(4, L'#');
    EXPECT_EQ(GetWindowTextW(window, untouched.data(), 0), 0);
    EXPECT_EQ(untouched, L"####");
}

TEST_F(WindowManagerTest, AnswersAWindowThatDoesNotExistWithFailure) {
    const HWND window = winapi_standin::CreateTopLevelWindow(OwnProcess(), L"title");
    winapi_standin::DestroyTopLevelWindow(window);

    // A value other than 0 shows that the call overwrites the id instead of leaving it alone.
    DWORD processId = 123;
    EXPECT_EQ(GetWindowThreadProcessId(window, &processId), 0u);
    EXPECT_EQ(processId, 0u);
    EXPECT_EQ(GetWindowTextLengthW(window), 0);
    std::wstring buffer(4, L'#');
    EXPECT_EQ(GetWindowTextW(window, buffer.data(), 4), 0);
    // The failed call still terminates the buffer, so a caller that ignores the result reads an
    // empty title.
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_EQ(SetForegroundWindow(window), FALSE);
    EXPECT_EQ(ShowWindow(window, SW_RESTORE), FALSE);
    EXPECT_EQ(winapi_standin::ForegroundWindow(), nullptr);
    // Both calls are logged all the same: the log shows what a program asked for.
    EXPECT_EQ(winapi_standin::CallLog().size(), 2u);

    // The control functions throw where the Win32 functions return failure, so a test that uses a
    // dead window by mistake does not go on unnoticed.
    EXPECT_THROW(winapi_standin::IsMinimized(window), std::invalid_argument);
    EXPECT_THROW(winapi_standin::SetMinimized(window, true), std::invalid_argument);
    EXPECT_THROW(winapi_standin::DestroyTopLevelWindow(window), std::invalid_argument);
}

TEST_F(WindowManagerTest, ReportsTheProcessAndTheCreatingThreadOfAWindow) {
    HWND window = nullptr;
    // The window is created on another thread so that its thread id has to differ from that of a
    // window created here.
    std::thread creator(
        [&window] { window = winapi_standin::CreateTopLevelWindow(4242, L"title"); });
    creator.join();

    DWORD processId = 0;
    const DWORD threadId = GetWindowThreadProcessId(window, &processId);
    EXPECT_EQ(processId, 4242u);
    EXPECT_NE(threadId, 0u);
    // The process id is optional: null asks for the thread only.
    EXPECT_NE(threadId, GetWindowThreadProcessId(
                            winapi_standin::CreateTopLevelWindow(4242, L"here"), nullptr));
}

TEST_F(WindowManagerTest, EnumeratesInCreationOrderUntilTheCallbackStops) {
    const HWND first = winapi_standin::CreateTopLevelWindow(OwnProcess(), L"first");
    const HWND gone = winapi_standin::CreateTopLevelWindow(OwnProcess(), L"gone");
    // A window of another process shows that the enumeration is not limited to our own.
    const HWND second = winapi_standin::CreateTopLevelWindow(OwnProcess() + 1, L"second");
    const HWND third = winapi_standin::CreateTopLevelWindow(OwnProcess(), L"third");
    winapi_standin::DestroyTopLevelWindow(gone);

    Visit all;
    EXPECT_NE(EnumWindows(RecordVisit, reinterpret_cast<LPARAM>(&all)), FALSE);
    EXPECT_EQ(all.visited, (std::vector<HWND>{first, second, third}));

    Visit stopped;
    stopped.answer = FALSE;
    // The callback's FALSE becomes the result of EnumWindows, and no window after the first is
    // visited.
    EXPECT_EQ(EnumWindows(RecordVisit, reinterpret_cast<LPARAM>(&stopped)), FALSE);
    EXPECT_EQ(stopped.visited, std::vector<HWND>{first});

    winapi_standin::FailEnumeration(true);
    Visit failed;
    EXPECT_EQ(EnumWindows(RecordVisit, reinterpret_cast<LPARAM>(&failed)), FALSE);
    // The failure lies in the result alone: all three windows were visited before it. Code that
    // only looks at the visits would not notice it.
    EXPECT_EQ(failed.visited, all.visited);

    winapi_standin::Reset();
    Visit afterReset;
    // Reset takes away the windows and the failure switch, and an enumeration without windows
    // still succeeds.
    EXPECT_NE(EnumWindows(RecordVisit, reinterpret_cast<LPARAM>(&afterReset)), FALSE);
    EXPECT_EQ(afterReset.visited, std::vector<HWND>{});
}

TEST_F(WindowManagerTest, EnumerationCallbackMayChangeTheWindows) {
    winapi_standin::CreateTopLevelWindow(OwnProcess(), L"first");
    const HWND later = winapi_standin::CreateTopLevelWindow(OwnProcess(), L"later");
    struct Change {
        HWND later;
        std::vector<DWORD> processIds;
    } change{later, {}};

    // A lambda used as a Win32 callback cannot capture, so its state travels through the context
    // pointer.
    const BOOL result = EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto& seen = *reinterpret_cast<Change*>(context);
            DWORD processId = 0;
            GetWindowThreadProcessId(window, &processId);
            seen.processIds.push_back(processId);
            // Destroys the later window while the first is visited. On the visit of the later
            // window itself nothing is destroyed, since a second destruction would throw.
            if (window != seen.later) {
                winapi_standin::DestroyTopLevelWindow(seen.later);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&change));

    // The destroyed window is still visited, as on Windows, and then answers as gone.
    EXPECT_NE(result, FALSE);
    // The first visit reads our process id, the second reads 0 from the window that has been
    // destroyed by then.
    EXPECT_EQ(change.processIds, (std::vector<DWORD>{OwnProcess(), 0}));
}

TEST_F(WindowManagerTest, ForegroundAndRestoreAreSeparateSteps) {
    const HWND window = winapi_standin::CreateTopLevelWindow(OwnProcess(), L"game");
    winapi_standin::SetMinimized(window, true);
    std::vector<HWND> toldForeground;
    winapi_standin::SetForegroundListener([&toldForeground](HWND foreground) {
        // Called without the lock: asking the stand-in here must not dead-lock.
        EXPECT_EQ(winapi_standin::ForegroundWindow(), foreground);
        toldForeground.push_back(foreground);
    });

    // No window is in front after the reset, so the request is granted. It brings the window
    // forward but leaves it minimised, which is why restoring takes a call of its own.
    EXPECT_NE(SetForegroundWindow(window), FALSE);
    EXPECT_EQ(winapi_standin::ForegroundWindow(), window);
    EXPECT_TRUE(winapi_standin::IsMinimized(window));
    EXPECT_EQ(toldForeground, std::vector<HWND>{window});

    const int minimize = 6;
    // The result tells whether the window was visible before, not whether anything changed, so it
    // is nonzero for a window that is already minimised.
    EXPECT_NE(ShowWindow(window, minimize), FALSE);
    EXPECT_TRUE(winapi_standin::IsMinimized(window));
    EXPECT_NE(ShowWindow(window, SW_RESTORE), FALSE);
    EXPECT_FALSE(winapi_standin::IsMinimized(window));

    // Restoring takes back one step: the minimising first, then the maximising.
    winapi_standin::SetMaximized(window, true);
    winapi_standin::SetMinimized(window, true);
    EXPECT_NE(ShowWindowAsync(window, SW_RESTORE), FALSE);
    EXPECT_FALSE(winapi_standin::IsMinimized(window));
    EXPECT_TRUE(winapi_standin::IsMaximized(window));
    EXPECT_NE(ShowWindowAsync(window, SW_RESTORE), FALSE);
    EXPECT_FALSE(winapi_standin::IsMaximized(window));

    // Only the Win32 calls are logged, in call order; SetMinimized and SetMaximized leave no
    // entry. A SetForegroundWindow entry has 0 in place of a show command.
    const std::vector<winapi_standin::WindowCall> expected = {
        {"SetForegroundWindow", window, 0},
        {"ShowWindow", window, minimize},
        {"ShowWindow", window, SW_RESTORE},
        {"ShowWindowAsync", window, SW_RESTORE},
        {"ShowWindowAsync", window, SW_RESTORE}};
    EXPECT_EQ(winapi_standin::CallLog(), expected);

    winapi_standin::DestroyTopLevelWindow(window);
    // Destroying the window in front leaves no foreground window; the other windows do not move
    // up.
    EXPECT_EQ(winapi_standin::ForegroundWindow(), nullptr);

    winapi_standin::Reset();
    // The count stays at 1 although this request succeeds, because the listener set before the
    // reset is no longer called.
    EXPECT_NE(SetForegroundWindow(winapi_standin::CreateTopLevelWindow(OwnProcess(), L"next")),
              FALSE);
    EXPECT_EQ(toldForeground.size(), 1u) << "Reset removes the listener";
}

TEST_F(WindowManagerTest, WindowsChangeOnOneThreadWhileAnotherEnumerates) {
    // The steady window is always there to be read while the churning ones come and go.
    const std::wstring steadyTitle = L"steady window";
    const std::wstring churningTitle = L"churning window";
    // Created before the thread starts, so it comes first in creation order, and front() below
    // must find it on each pass.
    winapi_standin::CreateTopLevelWindow(OwnProcess(), steadyTitle);
    std::atomic<bool> churning{true};
    std::thread churn([&churningTitle, &churning] {
        HWND previous = winapi_standin::CreateTopLevelWindow(GetCurrentProcessId(), churningTitle);
        for (int i = 0; i < 2000; ++i) {
            // The next window is created before the previous one is destroyed, so their handles
            // belong to two windows that exist at the same time.
            const HWND next =
                winapi_standin::CreateTopLevelWindow(GetCurrentProcessId(), churningTitle);
            winapi_standin::DestroyTopLevelWindow(previous);
            previous = next;
        }
        churning = false;
    });
    // The body runs at least once, even if the other thread has finished before the first check.
    do {
        Visit visit;
        EnumWindows(RecordVisit, reinterpret_cast<LPARAM>(&visit));
        ASSERT_FALSE(visit.visited.empty());
        // An enumerated window may be destroyed before its title is read, but never this one, so
        // its title must be complete.
        EXPECT_EQ(ReadTitle(visit.visited.front()), steadyTitle);
        for (std::size_t i = 1; i < visit.visited.size(); ++i) {
            // The whole title, or nothing once the window is gone.
            const std::wstring read = ReadTitle(visit.visited[i]);
            EXPECT_TRUE(read == churningTitle || read.empty())
                << std::string(read.begin(), read.end());
        }
    } while (churning);
    churn.join();
}

// On Windows, reading a title or showing a window of another thread waits for that thread;
// InternalGetWindowText, IsIconic and ShowWindowAsync do not.
TEST_F(WindowManagerTest, CountsOnlyTheCallsThatWouldWaitForAnotherThread) {
    const HWND window = winapi_standin::CreateTopLevelWindow(OwnProcess(), L"Title");
    winapi_standin::SetMinimized(window, true);
    // The calls come from a thread that did not create the window, which is the condition for a
    // message to count as sent to another thread.
    std::thread([window] {
        wchar_t title[16] = {};
        EXPECT_EQ(InternalGetWindowText(window, title, 16), 5);
        EXPECT_EQ(std::wstring(title), L"Title");
        EXPECT_EQ(IsIconic(window), TRUE);
        EXPECT_NE(ShowWindowAsync(window, SW_RESTORE), FALSE);
        EXPECT_EQ(IsIconic(window), FALSE);
        EXPECT_EQ(winapi_standin::MessagesSentToOtherThreads(), 0);

        EXPECT_EQ(GetWindowTextLengthW(window), 5);
        EXPECT_EQ(GetWindowTextW(window, title, 16), 5);
        ShowWindow(window, SW_RESTORE);
        // One message each for the title's length, the title and ShowWindow.
        EXPECT_EQ(winapi_standin::MessagesSentToOtherThreads(), 3);
    }).join();
    wchar_t title[16] = {};
    GetWindowTextW(window, title, 16);  // the window's own thread sends nothing
    EXPECT_EQ(winapi_standin::MessagesSentToOtherThreads(), 3);
    // Only the two calls that show the window are in the log; reading titles or the minimised
    // state leaves no entry.
    EXPECT_EQ(winapi_standin::CallLog(),
              (std::vector<winapi_standin::WindowCall>{{"ShowWindowAsync", window, SW_RESTORE},
                                                       {"ShowWindow", window, SW_RESTORE}}));
}

// The foreground rules, from the point of view of a process that is not the browser: where the
// user works, the browser's process, is in front.
struct ForegroundRuleCase {
    const char* name;
    // Given the browser's window and process and the asking process.
    std::function<void(HWND browser, DWORD browserProcess, DWORD asking)> setUp;
    // The expected result of SetForegroundWindow; the test derives from it which window ends up in
    // front and whether the wanted one flashes.
    bool granted;
};

INPUT Key(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    // SendInput takes an event as a press unless this flag marks it as a release.
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

// The process given is the sender. The keys go to whichever window is in front, so in the cases
// below they reach the browser whoever sends them.
void Send(DWORD asProcess, std::vector<INPUT> events) {
    winapi_standin::RunAsProcess(asProcess, [&events] {
        // ASSERT_EQ leaves the function it stands in, which must return void; here that is the
        // lambda.
        ASSERT_EQ(SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT)),
                  events.size());
    });
}

// The last parameter is the expected result: FALSE is for a process that is not entitled to give
// the permission.
void Allow(DWORD byProcess, DWORD allowed, BOOL expected = TRUE) {
    winapi_standin::RunAsProcess(
        byProcess, [allowed, expected] { EXPECT_EQ(AllowSetForegroundWindow(allowed), expected); });
}

// In each case the browser's window is in front because the user clicked it, and the first case
// shows that this alone refuses the request. A granted case therefore owes its success to its
// setUp.
std::vector<ForegroundRuleCase> ForegroundRuleCases() {
    constexpr WORD kOtherKey = 'A';
    return {
        {"only the browser in front", [](HWND, DWORD, DWORD) {}, false},
        {"allowed by the browser",
         [](HWND, DWORD browser, DWORD asking) { Allow(browser, asking); }, true},
        {"allowed, every process", [](HWND, DWORD browser, DWORD) { Allow(browser, ASFW_ANY); },
         true},
        {"another process allowed",
         [](HWND, DWORD browser, DWORD asking) { Allow(browser, asking + 1); }, false},
        {"allowed, then another process allowed",
         [](HWND, DWORD browser, DWORD asking) {
             // The permission holds for one process at a time, so the second call takes it from
             // the first.
             Allow(browser, asking);
             Allow(browser, asking + 1);
         },
         false},
        {"allowed, then the user clicked in the browser",
         [](HWND window, DWORD browser, DWORD asking) {
             // The order matters: user input that comes after the permission cancels it.
             Allow(browser, asking);
             winapi_standin::UserClicks(window);
         },
         false},
        {"allowed, then the user typed in the browser",
         [](HWND, DWORD browser, DWORD asking) {
             // Sent in the browser's name, so the keys stand for the user's typing there and
             // cancel the permission as a click does.
             Allow(browser, asking);
             Send(browser, {Key(kOtherKey, false), Key(kOtherKey, true)});
         },
         false},
        {"allowing itself, refused",
         [](HWND, DWORD, DWORD asking) { Allow(asking, asking, FALSE); }, false},
        {"allowed, but the browser locked the foreground",
         [](HWND, DWORD browser, DWORD asking) {
             // The lock wins over a permission that was given before it.
             Allow(browser, asking);
             winapi_standin::RunAsProcess(
                 browser, [] { EXPECT_NE(LockSetForegroundWindow(LSFW_LOCK), FALSE); });
         },
         false},
        {"locked, then unlocked",
         [](HWND, DWORD browser, DWORD asking) {
             // The permission is given only after the unlocking, so the case shows that a lock
             // which was lifted leaves nothing behind.
             winapi_standin::RunAsProcess(browser, [] {
                 EXPECT_NE(LockSetForegroundWindow(LSFW_LOCK), FALSE);
                 EXPECT_NE(LockSetForegroundWindow(LSFW_UNLOCK), FALSE);
             });
             Allow(browser, asking);
         },
         true},
        {"ALT pressed", [](HWND, DWORD, DWORD asking) { Send(asking, {Key(VK_MENU, false)}); },
         true},
        {"right ALT pressed and released with another key",
         [](HWND, DWORD, DWORD asking) {
             // The other key between press and release keeps ALT from counting as pressed alone,
             // so no menu bar becomes active and the request is granted even after the release.
             Send(asking, {Key(VK_RMENU, false), Key(kOtherKey, false), Key(kOtherKey, true),
                           Key(VK_RMENU, true)});
         },
         true},
        {"ALT pressed while the browser locked the foreground",
         [](HWND, DWORD browser, DWORD asking) {
             // The press of ALT lifts the lock, so the order of the two steps decides the outcome.
             winapi_standin::RunAsProcess(
                 browser, [] { EXPECT_NE(LockSetForegroundWindow(LSFW_LOCK), FALSE); });
             Send(asking, {Key(VK_LMENU, false)});
         },
         true},
        {"ALT pressed and released alone: the browser's menu bar is active",
         [](HWND, DWORD, DWORD asking) {
             // Here nothing comes between press and release, so the browser's menu bar becomes
             // active and the request is refused.
             Send(asking, {Key(VK_MENU, false), Key(VK_MENU, true)});
         },
         false},
        {"ALT pressed, then the user clicked in the browser",
         [](HWND window, DWORD, DWORD asking) {
             // A click after the press takes away what the press allowed.
             Send(asking, {Key(VK_MENU, false)});
             winapi_standin::UserClicks(window);
         },
         false},
        {"ALT pressed towards an elevated browser",
         [](HWND, DWORD browser, DWORD asking) {
             // Windows keeps input of a process with lower rights from an elevated one, so the
             // press has no effect.
             winapi_standin::SetElevated(browser, true);
             Send(asking, {Key(VK_MENU, false)});
         },
         false},
        {"ALT pressed by an elevated process",
         [](HWND, DWORD browser, DWORD asking) {
             // With both processes elevated the press reaches the browser, and the request is
             // granted as in the plain ALT case.
             winapi_standin::SetElevated(browser, true);
             winapi_standin::SetElevated(asking, true);
             Send(asking, {Key(VK_MENU, false)});
         },
         true},
    };
}

TEST_F(WindowManagerTest, LetsAProcessSetTheForegroundWindowOnlyAsWindowsDoes) {
    for (const ForegroundRuleCase& c : ForegroundRuleCases()) {
        SCOPED_TRACE(c.name);
        // The fixture resets once per test, not per case, so each case clears what the one before
        // it left behind.
        winapi_standin::Reset();
        // Both ids differ from our own, so neither part is played by the test's process.
        const DWORD browserProcess = OwnProcess() + 1;
        const DWORD asking = OwnProcess() + 2;
        const HWND browser = winapi_standin::CreateTopLevelWindow(browserProcess, L"Browser");
        const HWND wanted = winapi_standin::CreateTopLevelWindow(asking, L"Game");
        // The click puts the browser in front and makes it the process that received the last
        // input.
        winapi_standin::UserClicks(browser);
        c.setUp(browser, browserProcess, asking);

        BOOL result = FALSE;
        winapi_standin::RunAsProcess(asking, [&] { result = SetForegroundWindow(wanted); });
        EXPECT_EQ(result != FALSE, c.granted);
        // A refused request must leave the browser in front; the return value alone would not show
        // that.
        EXPECT_EQ(winapi_standin::ForegroundWindow(), c.granted ? wanted : browser);
        // "Instead, Windows flashes the taskbar button of the window."
        EXPECT_EQ(winapi_standin::IsFlashing(wanted), !c.granted);
    }
}

TEST_F(WindowManagerTest, LetsEveryProcessSetTheForegroundWhenThereIsNoForegroundWindow) {
    const HWND first = winapi_standin::CreateTopLevelWindow(OwnProcess() + 1, L"first");
    const HWND second = winapi_standin::CreateTopLevelWindow(OwnProcess() + 2, L"second");
    // Granted although this process owns neither window, because nothing is in front yet.
    EXPECT_NE(SetForegroundWindow(first), FALSE);
    // The foreground process and the one that received the last input may; others may not.
    EXPECT_EQ(SetForegroundWindow(second), FALSE);
    // Run as the owner of the first window, which is in front, so this process may hand the
    // foreground on.
    winapi_standin::RunAsProcess(OwnProcess() + 1,
                                 [second] { EXPECT_NE(SetForegroundWindow(second), FALSE); });
    // The click brings the first window back to the front, and destroying it leaves no foreground
    // window, so our request is granted once more.
    winapi_standin::UserClicks(first);
    winapi_standin::DestroyTopLevelWindow(first);
    EXPECT_NE(SetForegroundWindow(second), FALSE);
}

TEST_F(WindowManagerTest, PutsKeysInTheInputStreamOfTheForegroundWindow) {
    const HWND browser = winapi_standin::CreateTopLevelWindow(OwnProcess() + 1, L"Browser");
    const HWND game = winapi_standin::CreateTopLevelWindow(OwnProcess(), L"Game");
    std::vector<INPUT> keys = {Key(VK_MENU, false), Key('A', false)};
    // A wrong structure size is rejected as a whole: the result is 0 and no key is recorded.
    EXPECT_EQ(SendInput(2, keys.data(), sizeof(INPUT) + 1), 0u);
    EXPECT_EQ(SendInput(2, keys.data(), sizeof(INPUT)), 2u);  // no foreground window: lost
    winapi_standin::UserClicks(browser);
    keys = {Key(VK_MENU, false), Key('A', true)};
    EXPECT_EQ(SendInput(2, keys.data(), sizeof(INPUT)), 2u);
    // Granted because this process has pressed ALT, as in the table's "ALT pressed" case.
    EXPECT_NE(SetForegroundWindow(game), FALSE);
    keys = {Key(VK_MENU, true)};
    // The release goes to the game, which is in front by now, although the press went to the
    // browser.
    EXPECT_EQ(SendInput(1, keys.data(), sizeof(INPUT)), 1u);

    const std::vector<winapi_standin::KeyEvent> expected = {{VK_MENU, false, nullptr},
                                                            {'A', false, nullptr},
                                                            {VK_MENU, false, browser},
                                                            {'A', true, browser},
                                                            {VK_MENU, true, game}};
    EXPECT_EQ(winapi_standin::KeyEvents(), expected);
    // The keys are tracked for the whole system, not per window: A went down without a window and
    // up in the browser, and one release of ALT ends both of its presses.
    EXPECT_EQ(winapi_standin::KeysDown(), std::vector<WORD>{});
    EXPECT_EQ(winapi_standin::ActiveMenuBar(), nullptr);  // the A came between
}

TEST_F(WindowManagerTest, LoneAltTogglesTheMenuBarOfTheForegroundWindow) {
    const HWND browser = winapi_standin::CreateTopLevelWindow(OwnProcess() + 1, L"Browser");
    winapi_standin::UserClicks(browser);
    // Press, repeated press and release still count as ALT pressed alone. Each such round toggles
    // the menu bar: on, off, and on again until the click closes it.
    std::vector<INPUT> lone = {Key(VK_MENU, false), Key(VK_MENU, false), Key(VK_MENU, true)};
    ASSERT_EQ(SendInput(3, lone.data(), sizeof(INPUT)), 3u);  // a held ALT repeats its press
    EXPECT_EQ(winapi_standin::ActiveMenuBar(), browser);
    ASSERT_EQ(SendInput(3, lone.data(), sizeof(INPUT)), 3u);
    EXPECT_EQ(winapi_standin::ActiveMenuBar(), nullptr);
    ASSERT_EQ(SendInput(3, lone.data(), sizeof(INPUT)), 3u);
    winapi_standin::UserClicks(browser);
    EXPECT_EQ(winapi_standin::ActiveMenuBar(), nullptr);
}

TEST_F(WindowManagerTest, OnlyTheThreadThatBlocksInputMaySendInput) {
    winapi_standin::UserClicks(winapi_standin::CreateTopLevelWindow(OwnProcess(), L"Game"));
    INPUT press = Key('A', false);
    ASSERT_NE(BlockInput(TRUE), FALSE);
    EXPECT_EQ(BlockInput(TRUE), FALSE);  // already blocked
    std::thread([&press] {
        // Input from a thread other than the blocking one is dropped, and the result 0 tells the
        // sender so.
        EXPECT_EQ(SendInput(1, &press, sizeof(INPUT)), 0u);
        EXPECT_EQ(BlockInput(FALSE), FALSE);  // not this thread's block
    }).join();
    EXPECT_EQ(winapi_standin::KeyEvents().size(), 0u);
    // The block does not apply to the thread that set it.
    EXPECT_EQ(SendInput(1, &press, sizeof(INPUT)), 1u);
    EXPECT_NE(BlockInput(FALSE), FALSE);
    std::thread([&press] { EXPECT_EQ(SendInput(1, &press, sizeof(INPUT)), 1u); }).join();
    // One press from the blocking thread and one sent after the block was lifted; the refused one
    // is not recorded.
    EXPECT_EQ(winapi_standin::KeyEvents().size(), 2u);
}

TEST_F(WindowManagerTest, FlashesTheTaskbarButtonUntilTheWindowComesForward) {
    const HWND browser = winapi_standin::CreateTopLevelWindow(OwnProcess() + 1, L"Browser");
    HWND game = nullptr;
    // Created on another thread, so that flashing it from here counts as a message to another
    // thread.
    std::thread([&game] {
        game = winapi_standin::CreateTopLevelWindow(GetCurrentProcessId(), L"Game");
    }).join();
    winapi_standin::UserClicks(browser);

    FLASHWINFO flash{};
    flash.cbSize = sizeof(flash);
    flash.hwnd = game;
    flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
    EXPECT_EQ(FlashWindowEx(&flash), FALSE);  // its caption was not drawn active
    EXPECT_TRUE(winapi_standin::IsFlashing(game));
    EXPECT_EQ(winapi_standin::MessagesSentToOtherThreads(), 1);
    flash.dwFlags = FLASHW_STOP;
    FlashWindowEx(&flash);
    EXPECT_FALSE(winapi_standin::IsFlashing(game));
    flash.dwFlags = FLASHW_CAPTION;
    FlashWindowEx(&flash);
    EXPECT_FALSE(winapi_standin::IsFlashing(game));  // the caption only
    flash.cbSize = 0;
    // A wrong structure size is rejected before anything is logged, so the log below has three
    // FlashWindowEx entries for four calls.
    EXPECT_EQ(FlashWindowEx(&flash), FALSE);

    // Refused because the user last clicked the browser, and the refusal starts the flashing
    // without a call of FlashWindowEx.
    EXPECT_EQ(SetForegroundWindow(game), FALSE);  // the system flashes it
    EXPECT_TRUE(winapi_standin::IsFlashing(game));
    // Coming to the front ends the flashing; the click itself adds nothing to the call log.
    winapi_standin::UserClicks(game);
    EXPECT_FALSE(winapi_standin::IsFlashing(game));
    EXPECT_EQ(winapi_standin::CallLog(),
              (std::vector<winapi_standin::WindowCall>{
                  {"FlashWindowEx", game, FLASHW_TRAY | FLASHW_TIMERNOFG},
                  {"FlashWindowEx", game, FLASHW_STOP},
                  {"FlashWindowEx", game, FLASHW_CAPTION},
                  {"SetForegroundWindow", game, 0}}));
}

TEST_F(WindowManagerTest, TellsTheListenerWhenTheUserClicksAWindow) {
    const HWND window = winapi_standin::CreateTopLevelWindow(OwnProcess() + 1, L"Game");
    std::vector<HWND> told;
    // The listener hears of a click as it does of SetForegroundWindow, also for a window of
    // another process.
    winapi_standin::SetForegroundListener([&told](HWND foreground) { told.push_back(foreground); });
    winapi_standin::UserClicks(window);
    EXPECT_EQ(told, std::vector<HWND>{window});
    EXPECT_EQ(winapi_standin::ForegroundWindow(), window);
}

}  // namespace
