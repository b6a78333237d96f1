#pragma once

#include <chrono>
#include <thread>

// Waits until condition() holds or the time is up, looking again every few milliseconds; for
// state that gives no signal when it changes (a file, a frame). Returns whether it held.
template <typename Condition>
bool PollUntil(Condition&& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
