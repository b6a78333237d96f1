#pragma once

#include <cstdio>
#include <filesystem>

namespace standin_host {

// The process's standard streams kept apart from the host console, as they are in the game:
// console lines go to the original standard output through a copy of it, while descriptors 1
// and 2, where the libraries the plugin carries write their own logs (the WebSocket library's
// access and error logs), can be sent to a file. The calls that differ between systems (dup,
// dup2, isatty) live in one source file per system, behind StandardDescriptors.h.
// Used by the controlling thread only: made before any other thread starts and destroyed after
// they have all stopped, since a write racing with the switch may land in either place.
class ProcessStreams {
public:
    // Keeps copies of the original standard output and error; what cannot be kept is reported
    // by SendOutputTo.
    ProcessStreams();
    // Puts the original standard output and error back on descriptors 1 and 2, so that what
    // the program reports after the host has stopped (an error that ends it) reaches them.
    ~ProcessStreams();
    ProcessStreams(const ProcessStreams&) = delete;
    ProcessStreams& operator=(const ProcessStreams&) = delete;

    // Where console lines go: the original standard output, or standard output itself if no
    // copy of it could be made.
    std::FILE* Console() const;
    // Whether the console is a terminal, where a status line can be redrawn in place.
    bool ConsoleIsTerminal() const;
    // Whether standard input is a terminal, where a person types the commands.
    static bool InputIsTerminal();

    // Sends descriptors 1 and 2 to file, emptied first. Throws std::system_error saying what
    // failed and on which file; the descriptors then stay as they were.
    void SendOutputTo(const std::filesystem::path& file);

private:
    void PutBack();

    // Owned; null if standard output could not be copied.
    std::FILE* keptOutput = nullptr;
    // -1 if standard error could not be copied.
    int keptError = -1;
    // Why a copy could not be made (an errno value), 0 if both were.
    int keepFailure = 0;
    bool sent = false;
};

}  // namespace standin_host
