#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

class CVarManagerWrapper;

namespace tarnwick {

// A log pattern can only be a string literal, so text that came from outside can never be
// taken as a pattern: it has to travel as an argument of "{}".
class LogPattern {
public:
    // Implicit on purpose: WriteLog("...") must read like a call with a plain literal.
    template <std::size_t N>
    constexpr LogPattern(const char (&literal)[N])  // NOLINT(google-explicit-constructor)
        : text(literal, N - 1) {}
    constexpr std::string_view Text() const { return text; }

private:
    std::string_view text;
};

// The console every log line of this library goes to. Replaced by each onLoad before the
// server thread starts; read from any thread, so it is accessed atomically. The handle itself
// is never destroyed, so a line may be written at any time, from a static destructor too;
// SetLogConsole(nullptr) lets go of the console it holds.
void SetLogConsole(std::shared_ptr<CVarManagerWrapper> console);
std::shared_ptr<CVarManagerWrapper> GetLogConsole();

// Writes one console line; callable from any thread. A line written before any console is
// set goes nowhere.
void WriteLogLine(std::string text);

template <typename... Args>
void WriteLog(LogPattern pattern, Args&&... args) {
    WriteLogLine(fmt::vformat(fmt::string_view(pattern.Text().data(), pattern.Text().size()),
                              fmt::make_format_args(args...)));
}

}  // namespace tarnwick
