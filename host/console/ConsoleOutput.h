#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace standin_host {

// The host console: every line the plugin or the host writes goes to one stream, one line
// each, in the order the writes happened. On a terminal it also keeps one status line at the
// bottom (the overlay's label) that the next console line pushes down. Callable from any thread.
class ConsoleOutput {
public:
    struct Settings {
        bool timestamps = true;
        // A status line only makes sense where the cursor can go back: on a terminal.
        bool showStatus = false;
    };

    ConsoleOutput(std::FILE* destination, Settings options);

    void WriteLine(const std::string& text);
    // Shows text on the status line; an empty text removes the line.
    void SetStatus(const std::string& text);

private:
    void EraseStatus();
    void DrawStatus();

    std::FILE* const stream;
    const Settings settings;
    // Guards the stream and status, so that a line from one thread is never cut into by another.
    std::mutex mutex;
    std::string status;
};

}  // namespace standin_host
