#pragma once

#include <atomic>

namespace tarnwick {

// Turns one progress report of the HTTP client into the download fraction. With no total
// announced, arriving data steps an indeterminate animation from 0.05 to 0.95 and back to 0.
void ApplyProgressReport(std::atomic<float>& progress, double total, double received);

}  // namespace tarnwick
