#pragma once

#include <algorithm>
#include <cstddef>

#include "winapi/StandinControl.h"

// How many times the game window was brought to the front since the stand-in's last Reset.
inline std::size_t WindowActivations() {
    const auto calls = winapi_standin::CallLog();
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const auto& call) {
        return call.function == "SetForegroundWindow";
    }));
}
