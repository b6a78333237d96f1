#include "log/Log.h"

#include "ostrel/CVarManagerWrapper.h"

namespace tarnwick {

namespace {
// Process-wide, one per loaded library; outlives every plugin object so that the server's
// stop lines still reach the console while a plugin is destroyed.
std::shared_ptr<CVarManagerWrapper> logConsole;
}  // namespace

void SetLogConsole(std::shared_ptr<CVarManagerWrapper> console) {
    std::atomic_store(&logConsole, std::move(console));
}

std::shared_ptr<CVarManagerWrapper> GetLogConsole() { return std::atomic_load(&logConsole); }

void WriteLogLine(std::string text) {
    if (const auto console = GetLogConsole()) {
        console->log(std::move(text));
    }
}

}  // namespace tarnwick
