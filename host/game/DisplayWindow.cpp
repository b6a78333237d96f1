/*
 * Shows the canvas in an SDL window and turns that window's events into input for the settings
 * window or a request to stop the host. Open starts SDL's video subsystem and creates the window,
 * which the object then owns; the destructor gives both back in reverse order. Present does the
 * regular work: it drains the event queue first, because an exposed or resized window needs
 * painting even when the frame is unchanged, and then copies the frame. Events are read nowhere
 * else, so input waits for the next Present.
 */
#include "host/game/DisplayWindow.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "host/console/ConsoleInput.h"
#include "host/game/GameWindow.h"

namespace standin_host {

namespace {

// The keys Dear ImGui needs to move through and use the settings window from the keyboard.
constexpr struct {
    // Compared with keysym.sym, which follows the keyboard layout: SDLK_a is the key that types an
    // a, wherever it sits.
    SDL_Keycode sdlKey;
    ImGuiKey key;
} kUiKeys[] = {
    {SDLK_TAB, ImGuiKey_Tab},
    {SDLK_LEFT, ImGuiKey_LeftArrow},
    {SDLK_RIGHT, ImGuiKey_RightArrow},
    {SDLK_UP, ImGuiKey_UpArrow},
    {SDLK_DOWN, ImGuiKey_DownArrow},
    {SDLK_PAGEUP, ImGuiKey_PageUp},
    {SDLK_PAGEDOWN, ImGuiKey_PageDown},
    {SDLK_HOME, ImGuiKey_Home},
    {SDLK_END, ImGuiKey_End},
    {SDLK_INSERT, ImGuiKey_Insert},
    {SDLK_DELETE, ImGuiKey_Delete},
    {SDLK_BACKSPACE, ImGuiKey_Backspace},
    {SDLK_SPACE, ImGuiKey_Space},
    {SDLK_RETURN, ImGuiKey_Enter},
    {SDLK_ESCAPE, ImGuiKey_Escape},
    {SDLK_a, ImGuiKey_A},
    {SDLK_c, ImGuiKey_C},
    {SDLK_v, ImGuiKey_V},
    {SDLK_x, ImGuiKey_X},
    {SDLK_y, ImGuiKey_Y},
    {SDLK_z, ImGuiKey_Z},
};

// The two libraries number the buttons differently: SDL counts left, middle, right from 1, Dear
// ImGui left, right, middle from 0, so subtracting one would swap right and middle. Other buttons
// give -1, which HandleEvents drops.
int ButtonOf(Uint8 sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        default:
            return -1;
    }
}

}  // namespace

std::unique_ptr<DisplayWindow> DisplayWindow::Open(const std::string& title, int width, int height,
                                                   SettingsWindow& settings, std::string& whyNot) {
    // The host handles the stop signals itself (the console's input): SDL must not turn them into
    // a quit event of its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Frames are copied into the window's own surface, as pixels: no renderer, for which SDL
    // would make the window again (another window to the display) to give it OpenGL.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        whyNot = SDL_GetError();
        return nullptr;
    }
    SDL_Window* opened =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                         height, SDL_WINDOW_RESIZABLE);
    if (opened == nullptr) {
        whyNot = SDL_GetError();
        // No object exists yet whose destructor would balance the SDL_InitSubSystem above, so it
        // is undone here, after the error text has been copied.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // std::make_unique could not reach the private constructor.
    return std::unique_ptr<DisplayWindow>(new DisplayWindow(opened, width, height, settings));
}

DisplayWindow::DisplayWindow(SDL_Window* opened, int width, int height,
                             SettingsWindow& settingsWindow)
    : window(opened), canvasWidth(width), canvasHeight(height), settings(settingsWindow) {}

DisplayWindow::~DisplayWindow() {
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void DisplayWindow::Present(const Framebuffer& frame, bool changed) {
    bool repaint = changed;
    HandleEvents(repaint);
    if (!repaint) {
        return;
    }
    // Fetched anew for each repaint, as a resize invalidates the earlier surface. It belongs to
    // the window and must not be freed, unlike picture, which only wraps the frame's bytes; the
    // blit reads them, so the const_cast below leads to no write.
    SDL_Surface* screen = SDL_GetWindowSurface(window);
    // The frame's bytes are R, G, B, A in memory, which SDL calls RGBA32 on every byte order.
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(frame.Pixels().data()), frame.Width(), frame.Height(), 32,
        frame.Width() * 4, SDL_PIXELFORMAT_RGBA32);
    if (screen != nullptr && picture != nullptr) {
        // A surface with an alpha channel blends by default; the frame should replace what the
        // window showed.
        SDL_SetSurfaceBlendMode(picture, SDL_BLENDMODE_NONE);
        SDL_BlitScaled(picture, nullptr, screen, nullptr);
        SDL_UpdateWindowSurface(window);
    }
    // Releases the wrapper only, not the frame's pixels, and accepts null.
    SDL_FreeSurface(picture);
}

void DisplayWindow::Raise() {
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0) {
        SDL_RestoreWindow(window);
    }
    SDL_RaiseWindow(window);
}

void DisplayWindow::HandleEvents(bool& repaint) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT:
                ConsoleInput::RequestStop(GameWindow::kClosedReason);
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    // SDL also queues SDL_QUIT when its last window is closed, so one click can
                    // request the stop twice, with the same reason.
                    ConsoleInput::RequestStop(GameWindow::kClosedReason);
                } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                           event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    repaint = true;
                }
                break;
            case SDL_MOUSEMOTION:
                settings.Post(MouseAt(event.motion.x, event.motion.y));
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (const int button = ButtonOf(event.button.button); button >= 0) {
                    // The position goes first, so that the click lands where it happened even if
                    // no motion event came before it.
                    settings.Post(MouseAt(event.button.x, event.button.y));
                    settings.Post(UiEvent::MouseButton(button, event.type == SDL_MOUSEBUTTONDOWN));
                }
                break;
            case SDL_MOUSEWHEEL:
                settings.Post(UiEvent::MouseWheel(event.wheel.preciseY));
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                // F2 is kept from the settings window on press and release alike. Ignoring repeats
                // stops a held key from opening and closing it over and over.
                if (event.key.keysym.sym == SDLK_F2) {
                    if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
                        settings.Toggle();
                    }
                    break;
                }
                for (const auto& mapped : kUiKeys) {
                    if (mapped.sdlKey == event.key.keysym.sym) {
                        settings.Post(UiEvent::Key(mapped.key, event.type == SDL_KEYDOWN));
                    }
                }
                break;
            case SDL_TEXTINPUT:
                // One event can carry several characters. Each call decodes one and returns the
                // bytes it used: for é, C3 A9, it stores E9 and text moves on by 2.
                for (const char* text = event.text.text; *text != '\0';) {
                    unsigned int character = 0;
                    text += ImTextCharFromUtf8(&character, text, nullptr);
                    settings.Post(UiEvent::Text(character));
                }
                break;
            default:
                break;
        }
    }
}

// The window's size is asked for each time because the user can change it, while the canvas keeps
// the size given at construction.
UiEvent DisplayWindow::MouseAt(int x, int y) const {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    return UiEvent::MouseMoveInWindow(x, y, width, height, canvasWidth, canvasHeight);
}

}  // namespace standin_host
