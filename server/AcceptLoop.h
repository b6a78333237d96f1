#pragma once

#include <chrono>
#include <functional>
#include <system_error>

#include "server/Endpoint.h"

namespace tarnwick {

// Accepts the endpoint's connections one at a time, in place of the library's own loop, which
// tries again at once after any failure: out of descriptors, that spins a core and floods the
// library's log for as long as they stay short. Here a failure pauses accepting with a growing
// back-off, and a peer that is not on loopback is dropped before a byte of its request is read,
// so that peers from the network cannot hold descriptors either. Server thread only.
class AcceptLoop {
public:
    // Told of each connection accepted from a loopback peer, just before it starts.
    using OnAccepted = std::function<void(const ConnectionPtr& connection)>;

    // The endpoint's event loop must exist (init_asio) and outlive this object.
    AcceptLoop(Endpoint& endpoint, OnAccepted onAccepted);

    // Starts accepting on the listening endpoint, until Stop or until it stops listening.
    void Start();
    // Ends a pause at once; an accept still pending ends when the endpoint stops listening.
    void Stop();
    // A connection has ended, and its descriptor is about to be free: if accepting is paused,
    // try again in a moment rather than at the end of the back-off.
    void RetrySoon();

private:
    void AcceptNext();
    void OnAccept(const ConnectionPtr& connection, const std::error_code& error);
    void Admit(const ConnectionPtr& connection);
    void Pause(const std::error_code& error);
    void RetryAfter(std::chrono::milliseconds delay);

    Endpoint& endpoint;
    OnAccepted onAccepted;
    asio::steady_timer retryTimer;
    std::chrono::milliseconds backOff;
    // An accept is pending.
    bool accepting = false;
    // Waiting for retryTimer before the next accept.
    bool paused = false;
    // Accepting has failed since the last success: the failure was logged once, and the
    // back-off grows with each failure.
    bool failing = false;
    bool stopped = true;
};

}  // namespace tarnwick
