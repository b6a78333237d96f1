#include <cstdlib>
#include <stdexcept>

#include "host/program/Options.h"

namespace standin_host {

std::filesystem::path DefaultDataFolder() {
    // The wide environment, so that a user name outside the code page survives.
    const wchar_t* localData = _wgetenv(L"LOCALAPPDATA");
    if (localData == nullptr || *localData == L'\0') {
        throw std::invalid_argument("LOCALAPPDATA is not set: pass --data-dir");
    }
    return std::filesystem::path(localData) / "tarnwick-standin-host";
}

}  // namespace standin_host
