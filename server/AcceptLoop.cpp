#include "server/AcceptLoop.h"

#include <algorithm>
#include <utility>

#include "log/Log.h"

namespace tarnwick {

namespace {

// Short enough that a freed descriptor is used again soon, long enough that a process out of
// descriptors spends next to nothing on trying.
constexpr std::chrono::milliseconds kFirstBackOff{100};
constexpr std::chrono::milliseconds kLongestBackOff{1000};
// How soon accepting is tried again once a connection has ended: the library lets go of its
// socket when the connection's last handlers have run, a moment later.
constexpr std::chrono::milliseconds kRetryAfterRelease{10};

bool IsLoopback(const asio::ip::address& address) {
    if (address.is_v4()) {
        return address.to_v4().is_loopback();
    }
    const asio::ip::address_v6 v6 = address.to_v6();
    if (v6.is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).is_loopback();
    }
    return v6.is_loopback();
}

}  // namespace

AcceptLoop::AcceptLoop(Endpoint& serverEndpoint, OnAccepted accepted)
    : endpoint(serverEndpoint),
      onAccepted(std::move(accepted)),
      retryTimer(serverEndpoint.get_io_service()),
      backOff(kFirstBackOff) {}

void AcceptLoop::Start() {
    stopped = false;
    accepting = false;
    paused = false;
    failing = false;
    backOff = kFirstBackOff;
    AcceptNext();
}

void AcceptLoop::Stop() {
    stopped = true;
    paused = false;
    retryTimer.cancel();
}

void AcceptLoop::RetrySoon() {
    if (paused &&
        retryTimer.expiry() > asio::steady_timer::clock_type::now() + kRetryAfterRelease) {
        RetryAfter(kRetryAfterRelease);
    }
}

void AcceptLoop::AcceptNext() {
    if (stopped || accepting || paused) {
        return;
    }
    const ConnectionPtr connection = endpoint.get_connection();
    if (!connection) {
        Pause(websocketpp::error::make_error_code(websocketpp::error::con_creation_failed));
        return;
    }
    std::error_code error;
    endpoint.async_accept(
        connection,
        [this, connection](const std::error_code& result) { OnAccept(connection, result); }, error);
    if (error) {
        connection->terminate(error);  // a connection neither started nor ended would leak
        if (error != websocketpp::error::async_accept_not_listening) {
            Pause(error);
        }
        return;
    }
    accepting = true;
}

void AcceptLoop::OnAccept(const ConnectionPtr& connection, const std::error_code& error) {
    accepting = false;
    if (error) {
        connection->terminate(error);
        if (error != websocketpp::error::operation_canceled && !stopped &&
            endpoint.is_listening()) {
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
        // Accepted just before the listener closed: the server is stopping.
        connection->terminate(websocketpp::error::make_error_code(websocketpp::error::rejected));
        return;
    }
    Admit(connection);
    AcceptNext();
}

void AcceptLoop::Admit(const ConnectionPtr& connection) {
    // Any program on this machine may connect, and nothing else: a peer from the network is
    // dropped before its request is read, so that it costs a descriptor for no time at all.
    asio::error_code peerError;
    const asio::ip::tcp::endpoint peer = connection->get_raw_socket().remote_endpoint(peerError);
    if (peerError) {
        WriteLog("Local websocket server: Dropped a connection whose peer is unknown: {}",
                 peerError.message());
    } else if (!IsLoopback(peer.address())) {
        WriteLog("Local websocket server: Refused a connection from {}: not a loopback peer",
                 peer.address().to_string());
    } else {
        onAccepted(connection);
        connection->start();
        return;
    }
    connection->terminate(websocketpp::error::make_error_code(websocketpp::error::rejected));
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
