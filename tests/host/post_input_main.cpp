// post-input TITLE (key F2 | click X Y | close): input for the Windows host's game window, sent
// as the window's own messages (PostMessage) from another program, as the end-to-end suite does
// under Wine, where no real mouse or keyboard reaches a window of the null graphics driver.
// X, Y are client pixels. Exits 1 when no window has the title, 2 on wrong arguments.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <windows.h>

#include "host/wintext/WideText.h"

namespace {

// The lParam of a key message: one repeat, and for a release the previous-state and transition
// bits, as the system sets them.
constexpr LPARAM kKeyDown = 1;
constexpr LPARAM kKeyUp = 1 | (LPARAM{1} << 30) | (LPARAM{1} << 31);

int Usage() {
    std::fputs("usage: post-input TITLE (key F2 | click X Y | close)\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return Usage();
    }
    const HWND window = FindWindowW(nullptr, standin_host::WideFromUtf8(argv[1]).c_str());
    if (window == nullptr) {
        std::fprintf(stderr, "post-input: no window titled %s\n", argv[1]);
        return 1;
    }
    const std::string action = argv[2];
    if (action == "key" && argc == 4 && std::string(argv[3]) == "F2") {
        PostMessageW(window, WM_KEYDOWN, VK_F2, kKeyDown);
        PostMessageW(window, WM_KEYUP, VK_F2, kKeyUp);
    } else if (action == "click" && argc == 5) {
        const LPARAM at = MAKELPARAM(std::atoi(argv[3]), std::atoi(argv[4]));
        PostMessageW(window, WM_MOUSEMOVE, 0, at);
        PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(window, WM_LBUTTONUP, 0, at);
    } else if (action == "close" && argc == 3) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    } else {
        return Usage();
    }
    return 0;
}
