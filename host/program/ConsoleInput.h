#pragma once

#include <optional>
#include <string>

namespace standin_host {

// Lines typed on standard input, and the stop signals. SIGINT and SIGTERM are blocked in the
// constructing thread and read from a signal descriptor instead, so that a stop always goes
// through the same orderly unload as quit; construct it before any other thread starts, so
// that every thread inherits the blocked signals and none of them is picked to handle one.
// Used by one thread.
class ConsoleInput {
public:
    static constexpr const char* kEndOfInput = "end of input";

    ConsoleInput();
    ~ConsoleInput();
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

    // The next line, without its line end; nothing once the input has ended or a stop signal
    // has arrived, and then StopReason says which.
    std::optional<std::string> NextLine();
    const std::string& StopReason() const { return stopReason; }

private:
    // Waits until standard input or a stop signal has something, and takes it in.
    void WaitForInput();

    int signalDescriptor = -1;
    std::string buffered;
    std::string stopReason;
};

}  // namespace standin_host
