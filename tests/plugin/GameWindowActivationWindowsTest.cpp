// Game window activation against real windows: Windows' own window manager (Wine's, in the
// test run), which may not share the stand-in's understanding of Win32.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "GameWindowActivationCases.h"
#include "LogConsole.h"
#include "PollUntil.h"
#include "RecordingHost.h"
#include "TestChild.h"
#include "TestWindow.h"
#include "host/wintext/WideText.h"
#include "plugin/GameWindowActivation.h"

namespace {

using namespace std::chrono_literals;
using standin_host::Utf8FromWide;
using standin_host::WideFromUtf8;
using tarnwick::ActivateGameWindow;
using tarnwick::ForegroundCalls;

const std::string kKeptBehindLine =
    "Windows kept the game window behind the program in use: its taskbar button flashes instead";
constexpr WORD kUnassignedKey = 0xE8;

// Handles what the calling thread's windows were sent or posted. Windows carries out a
// restore asked with ShowWindowAsync, and the activation that SetForegroundWindow asks of
// another thread, only when the thread that owns the window looks at its messages.
void HandlePendingMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void ApplyState(TestWindow& window, WindowState state) {
    if (state == WindowState::kMinimized) {
        window.Minimize();
    } else if (state == WindowState::kMaximized) {
        window.Maximize();
    }
}

// The role of a child that makes a window: its state as a digit, a space, the title.
std::string WindowRole(const std::wstring& title, WindowState state) {
    return std::to_string(static_cast<int>(state)) + " " + Utf8FromWide(title);
}

// The child's side: makes the window and handles its messages until its input ends.
void RunWindowOfAnotherProcess(const std::string& role) {
    TestWindow window(WideFromUtf8(role.substr(2)));
    ApplyState(window, static_cast<WindowState>(role[0] - '0'));
    HandlePendingMessages();
    std::cout << "window made" << std::endl;
    const DWORD windowThread = GetCurrentThreadId();
    std::thread inputWatch([windowThread] {
        char buffer[64];
        DWORD read = 0;
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof(buffer), &read, nullptr) !=
                   0 &&
               read > 0) {
        }
        PostThreadMessageW(windowThread, WM_QUIT, 0, 0);
    });
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    inputWatch.join();
}

struct WindowsOfProcess {
    DWORD processId;
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectWindowsOfProcess(HWND window, LPARAM context) {
    auto& collected = *reinterpret_cast<WindowsOfProcess*>(context);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == collected.processId) {
        collected.windows.push_back(window);
    }
    return TRUE;
}

// A window of another process: a child running this test again, which makes the window.
class ForeignWindow {
public:
    ForeignWindow(const std::wstring& title, WindowState state) : child(WindowRole(title, state)) {
        if (!child.WaitForLine("window made", 30s)) {
            throw std::runtime_error("the child made no window:\n" + child.Output());
        }
        WindowsOfProcess collected{child.Id(), {}};
        EnumWindows(CollectWindowsOfProcess, reinterpret_cast<LPARAM>(&collected));
        for (HWND candidate : collected.windows) {
            std::wstring text(title.size() + 2, L'\0');
            text.resize(static_cast<std::size_t>(
                GetWindowTextW(candidate, text.data(), static_cast<int>(text.size()))));
            if (text == title) {
                window = candidate;
            }
        }
        if (window == nullptr) {
            throw std::runtime_error("the child's window was not found");
        }
    }

    HWND Handle() const { return window; }
    // Returns once the child has handled what its window was sent before.
    void Settle() const {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &ignored);
    }

private:
    TestChild child;
    HWND window = nullptr;
};

// One window of a case: ours, made by the test's thread as the game's thread makes its own, or
// another process's.
struct CaseWindow {
    std::unique_ptr<TestWindow> own;
    std::unique_ptr<ForeignWindow> foreign;

    HWND Handle() const { return own ? own->Handle() : foreign->Handle(); }
};

std::vector<HWND> InZOrder(const std::vector<CaseWindow>& windows) {
    std::vector<HWND> ordered;
    for (HWND window = GetTopWindow(nullptr); window != nullptr;
         window = GetWindow(window, GW_HWNDNEXT)) {
        for (const CaseWindow& each : windows) {
            if (each.Handle() == window) {
                ordered.push_back(window);
            }
        }
    }
    return ordered;
}

// The host the activation hands the flash to, and its console.
struct PluginSide {
    RecordingHost host;
    ScopedLogConsole console;
    GameWrapper facade;
};

// Runs the activation on a thread of its own, as the server thread does, while this thread
// goes on handling its windows' messages, as the game's does between frames; then lets the
// foreign windows catch up.
void ActivateWhileHandlingMessages(PluginSide& plugin, const ForegroundCalls& calls,
                                   const std::vector<const ForeignWindow*>& foreign) {
    std::future<void> activation = std::async(
        std::launch::async, [&plugin, &calls] { ActivateGameWindow(plugin.facade, calls); });
    ASSERT_TRUE(PollUntil(
        [&activation] {
            HandlePendingMessages();
            return activation.wait_for(0s) == std::future_status::ready;
        },
        10s));
    activation.get();
    HandlePendingMessages();
    for (const ForeignWindow* window : foreign) {
        window->Settle();
    }
}

TEST(GameWindowActivationWindowsTest, BringsOnlyTheFirstGameWindowOfThisProcessToTheFront) {
    const std::string role = TestChildRole();
    if (!role.empty()) {
        RunWindowOfAnotherProcess(role);
        return;
    }
    PluginSide plugin;
    for (const ActivationCase& c : ActivationCases()) {
        if (c.failEnumeration) {
            continue;  // nothing makes the real EnumWindows fail
        }
        SCOPED_TRACE(c.name);
        std::vector<CaseWindow> windows(c.windows.size());
        std::vector<HWND> handles;
        for (std::size_t i = 0; i < c.windows.size(); ++i) {
            const WindowSetup& setup = c.windows[i];
            if (setup.ownProcess) {
                windows[i].own = std::make_unique<TestWindow>(setup.title);
                ApplyState(*windows[i].own, setup.state);
            } else {
                windows[i].foreign = std::make_unique<ForeignWindow>(setup.title, setup.state);
            }
            handles.push_back(windows[i].Handle());
        }
        // Stacked as the case lists them; minimising sends a window to the bottom.
        for (auto window = handles.rbegin(); window != handles.rend(); ++window) {
            SetWindowPos(*window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        HandlePendingMessages();
        ASSERT_EQ(InZOrder(windows), handles);
        const HWND foregroundBefore = GetForegroundWindow();

        std::vector<const ForeignWindow*> foreign;
        for (const CaseWindow& window : windows) {
            if (window.foreign) {
                foreign.push_back(window.foreign.get());
            }
        }
        ActivateWhileHandlingMessages(plugin, ForegroundCalls{}, foreign);

        if (c.activated) {
            EXPECT_EQ(GetForegroundWindow(), handles[*c.activated]);
        } else {
            EXPECT_EQ(GetForegroundWindow(), foregroundBefore);
        }
        for (std::size_t i = 0; i < handles.size(); ++i) {
            const WindowState state = c.windows[i].state;
            const bool restored = c.activated == i;
            EXPECT_EQ(IsIconic(handles[i]) != FALSE, state == WindowState::kMinimized && !restored)
                << "window " << i;
            EXPECT_EQ(IsZoomed(handles[i]) != FALSE, state == WindowState::kMaximized)
                << "window " << i;
        }
        EXPECT_EQ(plugin.host.PendingActions(), 0u);
        EXPECT_EQ(plugin.host.Lines(), std::vector<std::string>{});
    }
}

// What the activation asked of the window manager, each call passed on to Wine's. Wine grants
// every SetForegroundWindow, so the first `refusals` are refused here, as Windows refuses a
// program in the background, without reaching it.
class RecordedCalls {
public:
    explicit RecordedCalls(int refusals) : refusalsLeft(refusals) {}

    ForegroundCalls Calls() {
        ForegroundCalls calls;
        calls.setForegroundWindow = [this](HWND window) {
            const std::lock_guard<std::mutex> lock(mutex);
            foregroundRequests.push_back(window);
            if (refusalsLeft > 0) {
                --refusalsLeft;
                return FALSE;
            }
            return SetForegroundWindow(window);
        };
        calls.sendInput = [this](UINT count, LPINPUT inputs, int size) {
            const UINT sent = SendInput(count, inputs, size);
            const std::lock_guard<std::mutex> lock(mutex);
            std::vector<std::pair<WORD, bool>> keys;
            for (UINT i = 0; i < count; ++i) {
                EXPECT_EQ(inputs[i].type, static_cast<DWORD>(INPUT_KEYBOARD));
                keys.emplace_back(inputs[i].ki.wVk, (inputs[i].ki.dwFlags & KEYEVENTF_KEYUP) != 0);
            }
            EXPECT_EQ(size, static_cast<int>(sizeof(INPUT)));
            EXPECT_EQ(sent, count) << "Wine put only some of the events in";
            inputCalls.push_back(keys);
            return sent;
        };
        calls.flashWindowEx = [this](PFLASHWINFO info) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                flashes.push_back(*info);
                flashThreads.push_back(GetCurrentThreadId());
            }
            return FlashWindowEx(info);
        };
        return calls;
    }

    std::vector<HWND> ForegroundRequests() const {
        const std::lock_guard<std::mutex> lock(mutex);
        return foregroundRequests;
    }
    std::vector<std::vector<std::pair<WORD, bool>>> InputCalls() const {
        const std::lock_guard<std::mutex> lock(mutex);
        return inputCalls;
    }
    std::vector<FLASHWINFO> Flashes() const {
        const std::lock_guard<std::mutex> lock(mutex);
        return flashes;
    }
    std::vector<DWORD> FlashThreads() const {
        const std::lock_guard<std::mutex> lock(mutex);
        return flashThreads;
    }

private:
    mutable std::mutex mutex;
    int refusalsLeft;
    std::vector<HWND> foregroundRequests;
    std::vector<std::vector<std::pair<WORD, bool>>> inputCalls;
    std::vector<FLASHWINFO> flashes;
    std::vector<DWORD> flashThreads;
};

bool KeyHeld(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

TEST(GameWindowActivationWindowsTest, AsksAgainWithTheAltKeyDownAfterARefusalOrFlashes) {
    const std::string role = TestChildRole();
    if (!role.empty()) {
        RunWindowOfAnotherProcess(role);
        return;
    }
    struct Case {
        const char* name;
        int refusals;
        bool userHoldsAlt;
        bool inFront;
    };
    const Case cases[] = {
        {"refused once", 1, false, true},
        {"refused twice", 2, false, false},
        // No ALT of the plugin's under the user's finger: refused, it flashes.
        {"refused once while the user holds ALT", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginSide plugin;
        TestWindow game(kGameTitle);
        game.Minimize();
        // Where the user clicked: another program's window, in front.
        const ForeignWindow browser(L"Replays - Browser", WindowState::kNormal);
        ASSERT_NE(SetForegroundWindow(browser.Handle()), FALSE);
        browser.Settle();
        HandlePendingMessages();
        ASSERT_EQ(GetForegroundWindow(), browser.Handle());

        INPUT alt[2] = {};
        alt[0].type = alt[1].type = INPUT_KEYBOARD;
        alt[0].ki.wVk = alt[1].ki.wVk = VK_MENU;
        alt[1].ki.dwFlags = KEYEVENTF_KEYUP;
        if (c.userHoldsAlt) {
            ASSERT_EQ(SendInput(1, &alt[0], sizeof(INPUT)), 1u);
            ASSERT_TRUE(KeyHeld(VK_MENU));
        }
        RecordedCalls recorded(c.refusals);
        ActivateWhileHandlingMessages(plugin, recorded.Calls(), {&browser});

        using Keys = std::vector<std::pair<WORD, bool>>;
        if (c.userHoldsAlt) {
            EXPECT_EQ(recorded.ForegroundRequests(), std::vector<HWND>{game.Handle()});
            EXPECT_EQ(recorded.InputCalls(), std::vector<Keys>{});
            EXPECT_TRUE(KeyHeld(VK_MENU));
            ASSERT_EQ(SendInput(1, &alt[1], sizeof(INPUT)), 1u);
        } else {
            EXPECT_EQ(recorded.ForegroundRequests(),
                      (std::vector<HWND>{game.Handle(), game.Handle()}));
            // The ALT down alone, the second request, then the unassigned key and the ALT's
            // release.
            EXPECT_EQ(recorded.InputCalls(),
                      (std::vector<Keys>{
                          {{VK_MENU, false}},
                          {{kUnassignedKey, false}, {kUnassignedKey, true}, {VK_MENU, true}}}));
        }
        EXPECT_FALSE(KeyHeld(VK_MENU));
        EXPECT_FALSE(KeyHeld(kUnassignedKey));
        EXPECT_EQ(recorded.Flashes().size(), 0u) << "flashed before the game thread ran";

        // The game thread's next frame.
        plugin.host.PumpGameThread();
        HandlePendingMessages();
        browser.Settle();
        if (c.inFront) {
            EXPECT_EQ(GetForegroundWindow(), game.Handle());
            EXPECT_FALSE(game.IsMinimized());
            EXPECT_EQ(recorded.Flashes().size(), 0u);
            EXPECT_EQ(plugin.host.Lines(), std::vector<std::string>{});
        } else {
            EXPECT_EQ(GetForegroundWindow(), browser.Handle());
            EXPECT_TRUE(game.IsMinimized());
            const std::vector<FLASHWINFO> flashes = recorded.Flashes();
            ASSERT_EQ(flashes.size(), 1u);
            EXPECT_EQ(flashes[0].cbSize, sizeof(FLASHWINFO));
            EXPECT_EQ(flashes[0].hwnd, game.Handle());
            EXPECT_EQ(flashes[0].dwFlags, static_cast<DWORD>(FLASHW_TRAY | FLASHW_TIMERNOFG));
            EXPECT_EQ(recorded.FlashThreads(), std::vector<DWORD>{GetCurrentThreadId()});
            EXPECT_EQ(plugin.host.Lines(), std::vector<std::string>{kKeptBehindLine});
        }
    }
}

TEST(GameWindowActivationWindowsTest, ReturnsAtOnceWhileTheGameThreadIsBlocked) {
    struct Case {
        const char* name;
        int refusals;
    };
    // Granted at once; or refused twice, so that the taskbar button has to flash.
    const Case cases[] = {{"brought to the front", 0}, {"kept behind", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginSide plugin;
        RecordedCalls recorded(c.refusals);
        HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(release, nullptr);
        std::promise<void> windowsMade;
        bool restoredInFront = false;
        bool minimizedAndFlashed = false;
        // The game's thread: its window minimised behind another, and then a wait that handles
        // no message, as in the plugin's destructor while that waits for the server thread.
        std::thread gameThread([&] {
            TestWindow window(kGameTitle);
            window.Minimize();
            const TestWindow browser(L"Replays - Browser");
            HandlePendingMessages();
            windowsMade.set_value();
            WaitForSingleObject(release, INFINITE);
            plugin.host.PumpGameThread();
            if (c.refusals == 0) {
                restoredInFront = PollUntil(
                    [&window] {
                        HandlePendingMessages();
                        return !window.IsMinimized() && window.IsForeground();
                    },
                    5s);
            } else {
                HandlePendingMessages();
                minimizedAndFlashed = window.IsMinimized() && recorded.Flashes().size() == 1;
            }
        });
        windowsMade.get_future().wait();

        const ForegroundCalls calls = recorded.Calls();
        std::future<void> activation = std::async(
            std::launch::async, [&plugin, &calls] { ActivateGameWindow(plugin.facade, calls); });
        const bool returned = activation.wait_for(1s) == std::future_status::ready;
        // Also frees an activation that waits for the game's thread, so that the test ends.
        SetEvent(release);
        activation.get();
        gameThread.join();
        CloseHandle(release);

        EXPECT_TRUE(returned) << "the activation waited for the game's thread";
        // Once the game's thread handles its messages and runs its frame again.
        if (c.refusals == 0) {
            EXPECT_TRUE(restoredInFront);
        } else {
            EXPECT_TRUE(minimizedAndFlashed);
        }
    }
}

}  // namespace
