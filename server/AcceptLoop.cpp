#include "server/AcceptLoop.h"

#include <algorithm>
#include <utility>

#include "log/Log.h"
#include "server/SocketInheritance.h"

namespace tarnwick {

namespace {

// Short enough that a freed descriptor is used again soon, long enough that a process out of
// descriptors spends next to nothing on trying.
constexpr std::chrono::milliseconds kFirstBackOff{100};
constexpr std::chrono::milliseconds kLongestBackOff{1000};
// How soon accepting is tried again once a connection has ended: the library lets go of its
// socket when the connection's last handlers have run, a moment later.
constexpr std::chrono::milliseconds kRetryAfterRelease{10};

}  // namespace

AcceptLoop::AcceptLoop(Endpoint& serverEndpoint, OnAccepted accepted)
    : endpoint(serverEndpoint),
      onAccepted(std::move(accepted)),
      retryTimer(serverEndpoint.get_io_service()),
      backOff(kFirstBackOff) {}

void AcceptLoop::Start(std::vector<asio::ip::tcp::acceptor> acceptors) {
    listeners.clear();
    for (asio::ip::tcp::acceptor& acceptor : acceptors) {
        listeners.push_back(std::make_shared<Listener>(std::move(acceptor)));
    }
    stopped = false;
    paused = false;
    failing = false;
    backOff = kFirstBackOff;
    AcceptNext();
}

bool AcceptLoop::IsListening() const {
    return std::any_of(listeners.begin(), listeners.end(),
                       [](const ListenerPtr& listener) { return listener->acceptor.is_open(); });
}

void AcceptLoop::Stop() {
    stopped = true;
    paused = false;
    retryTimer.cancel();
    for (const ListenerPtr& listener : listeners) {
        asio::error_code error;
        listener->acceptor.close(error);
        if (error) {
            WriteLog("Local websocket server: Could not stop listening: {}", error.message());
        }
    }
}

void AcceptLoop::RetrySoon() {
    if (paused &&
        retryTimer.expiry() > asio::steady_timer::clock_type::now() + kRetryAfterRelease) {
        RetryAfter(kRetryAfterRelease);
    }
}

void AcceptLoop::AcceptNext() {
    for (const ListenerPtr& listener : listeners) {
        AcceptOn(listener);
    }
}

void AcceptLoop::AcceptOn(const ListenerPtr& listener) {
    if (stopped || paused || listener->accepting || !listener->acceptor.is_open()) {
        return;
    }
    const ConnectionPtr connection = endpoint.get_connection();
    if (!connection) {
        Pause(websocketpp::error::make_error_code(websocketpp::error::con_creation_failed));
        return;
    }
    // Into the connection's own socket, as the library's loop does, so that it starts as one
    // of the library's.
    listener->accepting = true;
    listener->acceptor.async_accept(connection->get_raw_socket(),
                                    [this, listener, connection](const asio::error_code& result) {
                                        OnAccept(listener, connection, result);
                                    });
}

void AcceptLoop::OnAccept(const ListenerPtr& listener, const ConnectionPtr& connection,
                          const std::error_code& error) {
    listener->accepting = false;
    if (error) {
        connection->terminate(error);  // a connection neither started nor ended would leak
        // A listener closed by the stop ends its accept as aborted. While paused, the timer
        // takes this listener up again with the others.
        if (error != asio::error::operation_aborted && !stopped && !paused &&
            listener->acceptor.is_open()) {
            Pause(error);
        }
        return;
    }
    if (failing) {
        failing = false;
        backOff = kFirstBackOff;
        WriteLog("Local websocket server: Accepting connections again");
    }
    if (stopped) {
        // Accepted just before the listeners closed: the server is stopping.
        connection->terminate(websocketpp::error::make_error_code(websocketpp::error::rejected));
        return;
    }
    if (const std::error_code kept = KeepFromChildProcesses(connection->get_raw_socket())) {
        WriteLog(
            "Local websocket server: Programs the game starts may keep a client connection "
            "open: {}",
            kept.message());
    }
    onAccepted(connection);
    connection->start();
    AcceptOn(listener);
}

void AcceptLoop::Pause(const std::error_code& error) {
    // What made accepting fail (the process is out of descriptors, buffers or memory, mostly)
    // makes it fail again at once, however often it is tried, until something else frees
    // them: waiting costs nothing, trying again at once costs a core.
    if (!failing) {
        failing = true;
        WriteLog("Local websocket server: Not accepting connections for a while: {}",
                 error.message());
    }
    paused = true;
    RetryAfter(backOff);
    backOff = std::min(backOff * 2, kLongestBackOff);
}

void AcceptLoop::RetryAfter(std::chrono::milliseconds delay) {
    retryTimer.expires_after(delay);  // a wait already armed ends as aborted
    retryTimer.async_wait([this](const asio::error_code& waited) {
        if (waited == asio::error::operation_aborted || !paused) {
            return;
        }
        paused = false;
        AcceptNext();
    });
}

}  // namespace tarnwick
