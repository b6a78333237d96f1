/*
 * Picks the data folder from the environment, preferring XDG_DATA_HOME to HOME, and throws when
 * neither helps.
 */
#include <cstdlib>
#include <stdexcept>

#include "host/program/Options.h"

namespace standin_host {

std::filesystem::path DefaultDataFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // An empty variable counts as unset; joined as it is, it would give a path relative to the
    // current directory.
    if (dataHome != nullptr && *dataHome != '\0') {
        return std::filesystem::path(dataHome) / "tarnwick-standin-host";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        throw std::invalid_argument("neither XDG_DATA_HOME nor HOME is set: pass --data-dir");
    }
    return std::filesystem::path(home) / ".local" / "share" / "tarnwick-standin-host";
}

}  // namespace standin_host
