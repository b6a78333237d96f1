#pragma once

#include <atomic>

namespace tarnwick {

// The fraction of one download that its bar shows, fed by that download's progress reports.
// With no total announced, arriving data steps an indeterminate animation from 0.05 to 0.95
// and back to 0.
class DownloadProgress {
public:
    // One report of the HTTP client: total expected (0 while not announced) and received.
    void Apply(double total, double received);
    float Fraction() const { return fraction.load(std::memory_order_relaxed); }

private:
    // Written by the download's progress closure on HTTP threads, read by the game thread every
    // frame: one relaxed atomic, nothing else shared.
    std::atomic<float> fraction{0.f};
};

}  // namespace tarnwick
