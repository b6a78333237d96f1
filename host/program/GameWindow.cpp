#include "host/program/GameWindow.h"

#include "winapi/StandinControl.h"

namespace standin_host {

GameWindow::GameWindow(ConsoleOutput& console)
    : window_(winapi_standin::CreateTopLevelWindow(GetCurrentProcessId(), kTitle)) {
    // Called on the thread that activated the window (the plugin's server thread).
    winapi_standin::SetForegroundListener([&console, window = window_](HWND activated) {
        if (activated == window) {
            console.WriteLine("Game window brought to the front");
        }
    });
}

GameWindow::~GameWindow() {
    winapi_standin::SetForegroundListener({});
    winapi_standin::DestroyTopLevelWindow(window_);
}

}  // namespace standin_host
