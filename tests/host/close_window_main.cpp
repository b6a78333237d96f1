// close-window WINDOW: asks an X window to close, as a window manager does when the user clicks
// its close button: a WM_DELETE_WINDOW message of the WM_PROTOCOLS kind (ICCCM 4.2.8.1), for a
// window that takes it. The tests' X server runs no window manager to send it. WINDOW is the
// window's id, as xdotool prints it. Exits 1 when the display or the window cannot be reached or
// the window does not take the message, 2 on wrong arguments.

#include <cstdio>
#include <cstdlib>

#include <X11/Xlib.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: close-window WINDOW\n", stderr);
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("close-window: cannot open the display\n", stderr);
        return 1;
    }
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // Only a window that lists WM_DELETE_WINDOW among its protocols may be sent it.
    Atom* listed = nullptr;
    int count = 0;
    bool takesIt = false;
    if (XGetWMProtocols(display, window, &listed, &count) != 0) {
        for (int i = 0; i < count; ++i) {
            takesIt = takesIt || listed[i] == deleteWindow;
        }
        XFree(listed);
    }
    if (!takesIt) {
        std::fprintf(stderr, "close-window: window %s does not take WM_DELETE_WINDOW\n", argv[1]);
        XCloseDisplay(display);
        return 1;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XSync(display, False);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}
