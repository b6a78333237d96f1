#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>

namespace tarnwick {

// Where the server is between a start and the end of its stop, and who moves it on:
//
//   kIdle, kEnded --Start-------------------------------------> kStarting   (owner)
//   kStarting --the server thread is about to listen----------> kOpening    (server thread)
//   kStarting --Stop, before that: the thread never listens---> kCancelled  (owner)
//   kOpening --listening--------------------------------------> kServing    (server thread)
//   kServing --Stop hands its closing to the loop-------------> kClosing    (owner)
//   kClosing --that job closed the listeners and clients------> kClosed     (server thread)
//   any other --the run is over (out of work, or an error)----> kEnded      (server thread)
//
// The owner is the thread that starts and stops the server. While the loop runs, the endpoint
// is the server thread's alone; once kEnded, the owner may touch it.
enum class Phase { kIdle, kStarting, kCancelled, kOpening, kServing, kClosing, kClosed, kEnded };

// The one state shared between the server thread and the owner; either may call anything.
class RunPhase {
public:
    // Makes the move if the map above has it from the present phase; false when it has not,
    // as when the other thread has moved first. port: the port served, with kServing.
    bool MoveTo(Phase next, std::uint16_t port = 0);
    // Waits until the phase is one of these, and returns it.
    Phase WaitUntilOneOf(std::initializer_list<Phase> phases);
    // The owner asks the run to stop: a server thread that waits to listen again stops waiting.
    // A new start forgets it.
    void RequestStop();
    // Waits for the pause unless a stop is asked for first; false when one is.
    bool PauseUnlessStopped(std::chrono::milliseconds pause);
    // Waits until the server listens or will not, for at most the timeout; the port it serves
    // when it does.
    std::optional<std::uint16_t> WaitUntilServing(std::chrono::milliseconds timeout);

private:
    static bool MayMove(Phase from, Phase to);

    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::kIdle;
    // The port served, from kServing on.
    std::uint16_t port = 0;
    bool stopRequested = false;
};

}  // namespace tarnwick
