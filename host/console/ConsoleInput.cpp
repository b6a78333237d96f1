/*
 * Cuts the bytes WaitForInput gathers into lines, waiting only while neither a whole line nor a
 * stop reason is there.
 */
#include "host/console/ConsoleInput.h"

#include <utility>

namespace standin_host {

std::optional<std::string> ConsoleInput::NextLine() {
    for (;;) {
        // Checked before stopReason, so whole lines already buffered still come out after a stop.
        if (const std::size_t end = buffered.find('\n'); end != std::string::npos) {
            std::string line = buffered.substr(0, end);
            buffered.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        if (!stopReason.empty()) {
            // Emptying buffered makes the next call return nothing.
            if (stopReason == kEndOfInput && !buffered.empty()) {
                // A last line without a line end still counts.
                return std::exchange(buffered, std::string());
            }
            return std::nullopt;
        }
        WaitForInput();
    }
}

}  // namespace standin_host
