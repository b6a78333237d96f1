#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "server/Endpoint.h"

namespace tarnwick {

// Accepts the endpoint's connections on the server's listeners, one at a time on each, in place
// of the library's own loop, which has one listener only and tries again at once after any
// failure: out of descriptors, that spins a core and floods the library's log for as long as
// they stay short. Here a failure pauses accepting on every listener with a growing back-off.
// Server thread only.
class AcceptLoop {
public:
    // Told of each connection accepted, just before it starts.
    using OnAccepted = std::function<void(const ConnectionPtr& connection)>;

    // The endpoint's event loop must exist (init_asio) and outlive this object.
    AcceptLoop(Endpoint& endpoint, OnAccepted onAccepted);

    // Starts accepting on these listening sockets, which it keeps, until Stop.
    void Start(std::vector<asio::ip::tcp::acceptor> acceptors);
    // Whether a listener is still open: from Start until Stop.
    bool IsListening() const;
    // Closes the listeners, which ends the accepts pending on them, and ends a pause at once.
    void Stop();
    // A connection has ended, and its descriptor is about to be free: if accepting is paused,
    // try again in a moment rather than at the end of the back-off.
    void RetrySoon();

private:
    // One listening socket; shared with the accept pending on it, which may complete after the
    // listener has been replaced by a later Start.
    struct Listener {
        explicit Listener(asio::ip::tcp::acceptor listening) : acceptor(std::move(listening)) {}
        asio::ip::tcp::acceptor acceptor;
        // An accept is pending on it.
        bool accepting = false;
    };
    using ListenerPtr = std::shared_ptr<Listener>;

    void AcceptNext();
    void AcceptOn(const ListenerPtr& listener);
    void OnAccept(const ListenerPtr& listener, const ConnectionPtr& connection,
                  const std::error_code& error);
    void Pause(const std::error_code& error);
    void RetryAfter(std::chrono::milliseconds delay);

    Endpoint& endpoint;
    OnAccepted onAccepted;
    std::vector<ListenerPtr> listeners;
    asio::steady_timer retryTimer;
    std::chrono::milliseconds backOff;
    // Waiting for retryTimer before the next accepts.
    bool paused = false;
    // Accepting has failed since the last success: the failure was logged once, and the
    // back-off grows with each failure.
    bool failing = false;
    bool stopped = true;
};

}  // namespace tarnwick
