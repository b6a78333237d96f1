#include "host/game/GameWindow.h"

#include <atomic>
#include <string>

#include <fmt/format.h>

#include "host/game/DisplayWindow.h"
#include "winapi/StandinControl.h"

namespace standin_host {

// The window the plugin finds is one of the Win32 stand-in, whose rules decide whether the
// plugin may bring it forward; what the player sees is a real window on the display, when there
// is one, which is raised whenever the stand-in grants the game window the front.
struct GameWindow::Platform {
    // Game thread only.
    std::unique_ptr<DisplayWindow> shown;
    // Set by whichever thread brought the stand-in window forward; taken by the game thread.
    std::atomic<bool> raise{false};
};

GameWindow::GameWindow(ConsoleOutput& console, GameLoop& gameLoop, SettingsWindow& settings,
                       bool onDisplay)
    : window(winapi_standin::CreateTopLevelWindow(GetCurrentProcessId(), kTitle)),
      platform(std::make_unique<Platform>()),
      loop(gameLoop) {
    // Called on the thread that activated the window (the plugin's server thread).
    winapi_standin::SetForegroundListener(
        [&console, gameWindow = window, state = platform.get()](HWND activated) {
            if (activated == gameWindow) {
                console.WriteLine("Game window brought to the front");
                state->raise.store(true);
            }
        });
    if (!onDisplay) {
        return;
    }
    std::string title;
    for (const wchar_t* character = kTitle; *character != L'\0'; ++character) {
        title += static_cast<char>(*character);  // the title is ASCII
    }
    std::string whyNot;
    const Framebuffer first = gameLoop.LastFrame();
    gameLoop.RunOnGameThread([&] {
        platform->shown =
            DisplayWindow::Open(title, first.Width(), first.Height(), settings, whyNot);
    });
    if (!platform->shown) {
        console.WriteLine(fmt::format(
            "No game window on a display ({}): screenshots show the game screen", whyNot));
        return;
    }
    gameLoop.SetFrameListener([state = platform.get()](const Framebuffer& frame, bool changed) {
        if (state->raise.exchange(false)) {
            state->shown->Raise();
        }
        state->shown->Present(frame, changed);
    });
}

GameWindow::~GameWindow() {
    winapi_standin::SetForegroundListener({});
    if (platform->shown) {
        loop.SetFrameListener({});
        loop.RunOnGameThread([this] { platform->shown.reset(); });
    }
    winapi_standin::DestroyTopLevelWindow(window);
}

}  // namespace standin_host
