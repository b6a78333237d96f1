#pragma once

#include <memory>
#include <string>

#include "host/drawing/Framebuffer.h"
#include "host/settings/SettingsWindow.h"

struct SDL_Window;

namespace standin_host {

// The game screen in a real window on a Linux desktop (X11 or Wayland, through SDL): it shows
// every frame of the canvas, stretched to the window, passes the mouse and keys to the settings
// window (F2 opens and closes it), and closing it stops the host as closing the game does.
// Made, used and destroyed on the game thread only, as SDL's video calls must all come from one
// thread.
class DisplayWindow {
public:
    // Opens the window; null, with why in whyNot, where there is no display to open it on.
    static std::unique_ptr<DisplayWindow> Open(const std::string& title, int width, int height,
                                               SettingsWindow& settings, std::string& whyNot);
    ~DisplayWindow();
    DisplayWindow(const DisplayWindow&) = delete;
    DisplayWindow& operator=(const DisplayWindow&) = delete;

    // Shows the frame if it changed (or the window needs painting) and handles the window's
    // input.
    void Present(const Framebuffer& frame, bool changed);
    // Brings the window in front of the others and restores it if minimised.
    void Raise();

private:
    DisplayWindow(SDL_Window* opened, int width, int height, SettingsWindow& settingsWindow);
    void HandleEvents(bool& repaint);
    // A mouse position in the window as a position on the canvas.
    UiEvent MouseAt(int x, int y) const;

    SDL_Window* window;
    int canvasWidth;
    int canvasHeight;
    SettingsWindow& settings;
};

}  // namespace standin_host
