#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "log/Log.h"
#include "pluginsdk.h"

// Points the library's log at the installed host for the lifetime of a test.
class ScopedLogConsole {
public:
    ScopedLogConsole() { tarnwick::SetLogConsole(std::make_shared<CVarManagerWrapper>()); }
    ~ScopedLogConsole() { tarnwick::SetLogConsole(nullptr); }
    ScopedLogConsole(const ScopedLogConsole&) = delete;
    ScopedLogConsole& operator=(const ScopedLogConsole&) = delete;
};

// Position of the first line equal to text, or npos.
inline std::size_t IndexOf(const std::vector<std::string>& lines, const std::string& text) {
    const auto found = std::find(lines.begin(), lines.end(), text);
    return found == lines.end() ? std::string::npos
                                : static_cast<std::size_t>(found - lines.begin());
}
