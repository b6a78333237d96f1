#pragma once

#include <ctime>

namespace standin_host {

// The local calendar time of a moment, safe to call from any thread (std::localtime is not).
// Each system has its own thread-safe call for it, in a source file of its own.
std::tm LocalTime(std::time_t moment);

}  // namespace standin_host
