#include "log/Log.h"

#include <new>

#include "ostrel/CVarManagerWrapper.h"

namespace tarnwick {

namespace {

using ConsoleHandle = std::shared_ptr<CVarManagerWrapper>;

// Process-wide, one per loaded library. Never destroyed, so that every line finds it: lines are
// written while the library's statics are destroyed (a plugin that was never deleteMe'd stops
// its server as its library is closed or the process ends), and by threads that run on while a
// process exits, and the order in which a library's statics go is the linker's, not ours. It
// lives in static storage, so nothing of it is left on the heap when the library goes; whoever
// ends the last use lets go of the console it holds with SetLogConsole(nullptr).
ConsoleHandle& LogConsole() {
    alignas(ConsoleHandle) static unsigned char storage[sizeof(ConsoleHandle)];
    static ConsoleHandle* const console = new (storage) ConsoleHandle();
    return *console;
}

}  // namespace

void SetLogConsole(std::shared_ptr<CVarManagerWrapper> console) {
    std::atomic_store(&LogConsole(), std::move(console));
}

std::shared_ptr<CVarManagerWrapper> GetLogConsole() { return std::atomic_load(&LogConsole()); }

void WriteLogLine(std::string text) {
    if (const auto console = GetLogConsole()) {
        console->log(std::move(text));
    }
}

}  // namespace tarnwick
