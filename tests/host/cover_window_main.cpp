// cover-window X Y WIDTH HEIGHT: a window of another program over the Linux host's game window,
// as the browser stands over the game when a player clicks "Play in game". It has no frame and
// takes no input of its own; it prints "shown" once it is on the display and stays until its
// standard input ends. Exits 2 on wrong arguments, 1 when it cannot show the window.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <SDL.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: cover-window X Y WIDTH HEIGHT\n", stderr);
        return 2;
    }
    int numbers[4] = {};
    for (int i = 0; i < 4; ++i) {
        numbers[i] = std::atoi(argv[i + 1]);
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "cover-window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("Cover", numbers[0], numbers[1], numbers[2], numbers[3],
                                          SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        std::fprintf(stderr, "cover-window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface != nullptr) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 40, 40, 160));
        SDL_UpdateWindowSurface(window);
    }
    SDL_PumpEvents();
    std::puts("shown");
    std::fflush(stdout);
    // Until the test lets go. Without a window manager nothing asks the window anything, so
    // it needs no event loop meanwhile.
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
