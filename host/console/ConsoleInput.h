#pragma once

#include <memory>
#include <optional>
#include <string>

namespace standin_host {

// Lines typed on standard input, and the requests to stop, which always go through the same
// orderly unload as quit. How both are waited for is up to each system (one source file each):
// on Linux SIGINT and SIGTERM are blocked in the constructing thread and read from a signal
// descriptor, so construct it before any other thread starts, so that every thread inherits the
// blocked signals and none of them is picked to handle one, and a stop request writes to a pipe
// read alongside; on Windows a reader thread takes
// standard input, and a console control handler takes Ctrl+C, Ctrl+Break and the closing of the
// console. Used by one thread.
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

    // Stops the lines as a Ctrl+C does, with this reason, unless a stop is asked already: the
    // game window's close button ends the host, as it ends the game. Any thread.
    static void RequestStop(const std::string& reason);

private:
    // What this system waits on; defined by each system's source file.
    struct Sources;

    // Waits until standard input or a stop request has something, and takes it in: bytes into
    // buffered, or the reason into stopReason.
    void WaitForInput();

    std::unique_ptr<Sources> sources;
    std::string buffered;
    std::string stopReason;
};

}  // namespace standin_host
