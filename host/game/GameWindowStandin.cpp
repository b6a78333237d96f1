#include "host/game/GameWindow.h"

#include "winapi/StandinControl.h"

namespace standin_host {

// The stand-in window has nothing to show: screenshots show the canvas.
struct GameWindow::Platform {};

GameWindow::GameWindow(ConsoleOutput& console, GameLoop&, SettingsWindow&)
    : window(winapi_standin::CreateTopLevelWindow(GetCurrentProcessId(), kTitle)) {
    // Called on the thread that activated the window (the plugin's server thread).
    winapi_standin::SetForegroundListener([&console, gameWindow = window](HWND activated) {
        if (activated == gameWindow) {
            console.WriteLine("Game window brought to the front");
        }
    });
}

GameWindow::~GameWindow() {
    winapi_standin::SetForegroundListener({});
    winapi_standin::DestroyTopLevelWindow(window);
}

}  // namespace standin_host
