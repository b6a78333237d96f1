/*
 * Guards a phase, a port and a stop flag with one mutex, so that two threads can agree on how far
 * a run has come. A move or a stop request changes them under the lock, then wakes all waiters,
 * which each test their own condition again.
 */
#include "server/RunPhase.h"

#include <algorithm>

namespace tarnwick {

bool RunPhase::MayMove(Phase from, Phase to) {
    switch (to) {
        case Phase::kStarting:
            return from == Phase::kIdle || from == Phase::kEnded;
        // Both leave only kStarting, so whichever thread moves first makes the other's move fail.
        case Phase::kOpening:
        case Phase::kCancelled:
            return from == Phase::kStarting;
        case Phase::kServing:
            return from == Phase::kOpening;
        case Phase::kClosing:
            return from == Phase::kServing;
        case Phase::kClosed:
            return from == Phase::kClosing;
        case Phase::kEnded:
            return from != Phase::kIdle && from != Phase::kEnded;
        case Phase::kIdle:
            break;
    }
    return false;
}

bool RunPhase::MoveTo(Phase next, std::uint16_t servedPort) {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!MayMove(phase, next)) {
            return false;
        }
        phase = next;
        // A flag left from the last stop would end the new run's first pause at once.
        if (next == Phase::kStarting) {
            stopRequested = false;
        }
        if (next == Phase::kServing) {
            port = servedPort;
        }
    }
    changed.notify_all();
    return true;
}

Phase RunPhase::WaitUntilOneOf(std::initializer_list<Phase> phases) {
    std::unique_lock<std::mutex> lock(mutex);
    // Sees only the present phase: one passed before this thread wakes is missed, so callers also
    // list kEnded.
    changed.wait(lock,
                 [&] { return std::find(phases.begin(), phases.end(), phase) != phases.end(); });
    return phase;
}

void RunPhase::RequestStop() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopRequested = true;
    }
    changed.notify_all();
}

bool RunPhase::PauseUnlessStopped(std::chrono::milliseconds pause) {
    std::unique_lock<std::mutex> lock(mutex);
    return !changed.wait_for(lock, pause, [this] { return stopRequested; });
}

std::optional<std::uint16_t> RunPhase::WaitUntilServing(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    // The result is ignored: after a timeout the phase is still an early one, which gives nullopt
    // below.
    changed.wait_for(lock, timeout, [this] {
        return phase != Phase::kIdle && phase != Phase::kStarting && phase != Phase::kOpening;
    });
    // It serves until its run is over, its stop included.
    if (phase != Phase::kServing && phase != Phase::kClosing && phase != Phase::kClosed) {
        return std::nullopt;
    }
    return port;
}

}  // namespace tarnwick
