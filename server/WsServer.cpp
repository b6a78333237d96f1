#include "server/WsServer.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "log/Log.h"
#include "log/PrintableText.h"
#include "server/AcceptLoop.h"
#include "server/Endpoint.h"
#include "server/LineAtOnceStream.h"
#include "server/LoopbackListeners.h"
#include "server/RunPhase.h"

namespace tarnwick {

namespace {

using Message = Endpoint::message_ptr;

// Commands are a few hundred bytes. The tokenizer's rows cost some sixty bytes for each byte
// of a message made of ";", so the library's default limit of 32 MB would let one client make
// the game allocate gigabytes; a larger message closes its connection with 1009 instead.
constexpr std::size_t kMaxMessageBytes = 64 * 1024;
// A WebSocket handshake has no body, and the library reads a request's body before the
// handshake is validated: without this any peer could park 32 MB per connection in the game.
constexpr std::size_t kMaxHttpBodyBytes = 0;
// A page reads its replies as they come. A client that does not would have the game keep every
// reply it is sent: one message of rows brings some 120 KB of them. Past this much waiting in
// its queue (besides the batch being written, which was no larger) it is closed instead.
constexpr std::size_t kMaxUnsentReplyBytes = 256 * 1024;
// How long the stop lets clients answer its close before it drops them. A client on this
// machine answers within a millisecond or two, and one dropped a little early has had the close
// frame all the same; one that does not answer may never do, and the game waits for the stop
// on its own thread when it unloads its plugins, as it does when it exits.
constexpr std::chrono::milliseconds kCloseGrace{30};
// How long after a connection has ended its socket is closed if the library still holds it. The
// library lets go of a connection, and of its socket, once the operations pending on it have
// ended, which on Linux is a moment after it shut the socket down, even for the stop's thousand
// at once. Waiting that moment keeps closing from cutting those operations off, which the
// library would log as errors. The stop, which the game waits for, waits a shorter moment: most
// operations end within it, and those that do not are cut off.
constexpr std::chrono::milliseconds kSocketReleaseWait{30};
constexpr std::chrono::milliseconds kStopSocketReleaseWait{5};

// How every error raised while serving is logged: at the top of the server thread, and around
// each endpoint handler, so that one failing message or connection does not end the server.
template <typename Body>
void LogServerErrors(Body&& body) {
    try {
        body();
    } catch (const websocketpp::exception& error) {
        WriteLog("Local websocket server: failed to init.");
        WriteLog("{}", error.code().message());
        WriteLog("{}", error.code().value());
        WriteLog("{}", PrintableErrorText(error.what()));
    } catch (const std::exception& error) {
        // An error of one message quotes what the page sent, a replay id in a path for one.
        WriteLog("{}", PrintableErrorText(error.what()));
    } catch (...) {
        WriteLog("Local websocket server: unknown error");
    }
}

// Raised by a reply to a client closed for leaving its replies unread, to end the handling of
// its message: it has been logged already, and nothing more is sent to it.
class RepliesNotRead : public std::exception {
public:
    const char* what() const noexcept override { return "the client does not read its replies"; }
};

}  // namespace

class WsServer::Impl {
public:
    Impl();
    ~Impl() { Stop(); }

    void RegisterMessageHandler(std::string key, MessageHandler handler) {
        messageHandlers.insert_or_assign(std::move(key), std::move(handler));
    }
    void SetOriginPolicy(OriginPolicy policy) { originPolicy = std::move(policy); }
    void Start(std::uint16_t port) {
        runPhase.MoveTo(Phase::kStarting);
        serverThread = std::thread(&Impl::StartWebSocketServer, this, port);
    }
    std::optional<std::uint16_t> WaitUntilListening(std::chrono::milliseconds timeout) {
        return runPhase.WaitUntilServing(timeout);
    }
    void Stop();

private:
    void InitAsio();
    void StartWebSocketServer(std::uint16_t port);
    void ServeUntilStopped(std::uint16_t port);
    void ConfigureEndpoint();
    bool ValidateHandshake(const ConnectionHandle& handle);
    class LaterSends;
    class ClientOutbox;

    void Dispatch(const ConnectionHandle& handle, const Message& message);
    void SendReply(const ConnectionHandle& handle, const std::string& text);
    // A send of another thread, on the loop: to a client still open, within the same bound as
    // replies.
    void SendLater(const ConnectionHandle& handle, const std::string& text);
    void OnOpen(const ConnectionHandle& handle);
    void OnClose(const ConnectionHandle& handle);
    void Track(const ConnectionPtr& connection);
    void OnTerminated(const ConnectionPtr& connection);
    // Closes the sockets of the connections that ended once the wait has passed.
    void ArmSocketRelease(std::chrono::milliseconds wait);
    void CloseSocketsStillHeld();
    bool Stopping() const;
    bool StopListeningAndCloseClients();
    void CloseClient(const ConnectionHandle& handle);
    void DropLiveConnections();
    // Runs step on the loop once the stop's close grace has passed, unless every connection
    // has ended by then.
    void AfterCloseGrace(std::function<void()> step);
    void ForEachLiveConnection(const std::function<void(const ConnectionPtr&)>& act);
    void WaitForRunAndJoin();
    bool JoinServerThread();

    // Where the library's access and error logs go, as by default (the standard output and
    // error), a line at a time. Declared before the endpoint, whose loggers write to them.
    LineAtOnceStream accessLog{stdout};
    LineAtOnceStream errorLog{stderr};
    // Endpoint handlers, connections and everything the endpoint does run on the server
    // thread. Other threads reach the endpoint only through a job posted to its loop, or once
    // the loop has ended.
    Endpoint endpoint;
    // The open connections, each with what its messages' handlers see of it. Server thread only.
    std::map<ConnectionHandle, std::shared_ptr<ClientOutbox>, std::owner_less<ConnectionHandle>>
        connections;
    // Shared with every client handed to a handler; detached when the loop ends.
    const std::shared_ptr<LaterSends> laterSends;
    // Owned by whoever starts and stops the server (the host's thread).
    std::thread serverThread;
    // Where the run and its stop are: the one thing the two threads share.
    RunPhase runPhase;
    // Written before the server thread starts, only read afterwards.
    std::unordered_map<std::string, MessageHandler> messageHandlers;
    // Written before the server thread starts, read on the server thread.
    OriginPolicy originPolicy;
    // Every connection accepted and not yet ended, open or not: what keeps the loop running
    // once the listeners are closed. Server thread only.
    std::set<ConnectionHandle, std::owner_less<ConnectionHandle>> liveConnections;
    // Made on the server thread once the endpoint has its event loop, which they need;
    // declared after the endpoint, which owns that loop, so that they go first.
    std::optional<AcceptLoop> acceptLoop;
    // Ends the stop's wait for clients that do not answer its close.
    std::optional<asio::steady_timer> dropTimer;
    // Connections that have ended since releaseTimer was armed, whose sockets it closes if
    // the library still holds them. Server thread only.
    std::vector<ConnectionHandle> endedConnections;
    std::optional<asio::steady_timer> releaseTimer;
};

// What other threads' sends to clients go through: each becomes a job on the loop while the loop
// serves. Detached when the loop ends or the stop begins, after which a send does nothing: a
// job posted to a loop that no longer runs would wait in it for ever.
class WsServer::Impl::LaterSends {
public:
    explicit LaterSends(Impl* owner) : server(owner) {}

    void Post(const ConnectionHandle& handle, std::string text) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (server != nullptr) {
            asio::post(server->endpoint.get_io_service(),
                       [owner = server, handle, text = std::move(text)] {
                           owner->SendLater(handle, text);
                       });
        }
    }
    void Detach() {
        const std::lock_guard<std::mutex> lock(mutex);
        server = nullptr;
    }

private:
    std::mutex mutex;
    Impl* server;
};

class WsServer::Impl::ClientOutbox final : public WsServer::Client {
public:
    ClientOutbox(std::string handshakeOrigin, std::shared_ptr<LaterSends> sends,
                 ConnectionHandle connection)
        : Client(std::move(handshakeOrigin)),
          laterSends(std::move(sends)),
          handle(std::move(connection)) {}

    void Send(std::string text) override { laterSends->Post(handle, std::move(text)); }

private:
    const std::shared_ptr<LaterSends> laterSends;
    const ConnectionHandle handle;
};

WsServer::Impl::Impl() : laterSends(std::make_shared<LaterSends>(this)) {
    endpoint.get_alog().set_ostream(&accessLog);
    endpoint.get_elog().set_ostream(&errorLog);
}

void WsServer::Impl::InitAsio() {
    try {
        endpoint.init_asio();
    } catch (const websocketpp::exception& error) {
        // A second start of the same object finds the endpoint initialised already.
        if (error.code() !=
            websocketpp::error::make_error_code(websocketpp::error::invalid_state)) {
            throw;
        }
    }
}

void WsServer::Impl::StartWebSocketServer(std::uint16_t port) {
    LogServerErrors([&] { ServeUntilStopped(port); });
    laterSends->Detach();
    runPhase.MoveTo(Phase::kEnded);
}

void WsServer::Impl::ServeUntilStopped(std::uint16_t port) {
    InitAsio();
    ConfigureEndpoint();
    if (!acceptLoop) {
        acceptLoop.emplace(endpoint,
                           [this](const ConnectionPtr& connection) { Track(connection); });
        dropTimer.emplace(endpoint.get_io_service());
        releaseTimer.emplace(endpoint.get_io_service());
    }
    endpoint.reset();
    if (!runPhase.MoveTo(Phase::kOpening)) {
        return;  // stopped while starting: never listen
    }
    LoopbackListeners listeners = ListenOnLoopback(
        endpoint.get_io_service(), port,
        [this](std::chrono::milliseconds pause) { return runPhase.PauseUnlessStopped(pause); });
    if (listeners.acceptors.empty()) {
        return;  // stopped while waiting to listen again
    }
    acceptLoop->Start(std::move(listeners.acceptors));
    WriteLog("Local websocket server: Listening on {}.", listeners.port);
    runPhase.MoveTo(Phase::kServing, listeners.port);
    endpoint.run();
    WriteLog("Local websocket server: Stopping");
}

void WsServer::Impl::ConfigureEndpoint() {
    endpoint.set_max_message_size(kMaxMessageBytes);
    endpoint.set_max_http_body_size(kMaxHttpBodyBytes);
    endpoint.set_validate_handler([this](ConnectionHandle handle) {
        bool accepted = false;  // a handshake that cannot be checked is refused
        LogServerErrors([&] { accepted = ValidateHandshake(handle); });
        return accepted;
    });
    endpoint.set_message_handler([this](ConnectionHandle handle, Message message) {
        LogServerErrors([&] { Dispatch(handle, message); });
    });
    endpoint.set_open_handler(
        [this](ConnectionHandle handle) { LogServerErrors([&] { OnOpen(handle); }); });
    endpoint.set_close_handler(
        [this](ConnectionHandle handle) { LogServerErrors([&] { OnClose(handle); }); });
}

bool WsServer::Impl::ValidateHandshake(const ConnectionHandle& handle) {
    // Any web page the user visits may open a WebSocket to a local port, so of pages only
    // those of the allowed origin get through (peers from the network cannot even connect). A
    // request without an Origin header comes from a local program, not from a page.
    const ConnectionPtr connection = endpoint.get_con_from_hdl(handle);
    const std::string origin = connection->get_request_header("Origin");
    if (origin.empty() || (originPolicy && originPolicy(origin))) {
        return true;
    }
    asio::error_code peerError;
    const auto peer = connection->get_raw_socket().remote_endpoint(peerError);
    connection->set_status(websocketpp::http::status_code::forbidden);
    WriteLog("Local websocket server: Refused a connection from {} with origin \"{}\"",
             peerError ? peerError.message() : peer.address().to_string(), PrintableText(origin));
    return false;
}

void WsServer::Impl::Dispatch(const ConnectionHandle& handle, const Message& message) {
    const auto client = connections.find(handle);
    const Reply reply([this, handle](std::string text) { SendReply(handle, text); },
                      client != connections.end() ? client->second : nullptr);
    try {
        for (auto& entry : messageHandlers) {
            entry.second(message->get_payload(), reply);
        }
    } catch (const RepliesNotRead&) {
        // Logged where it was found; the rest of the message is not worth handling.
    }
}

void WsServer::Impl::SendReply(const ConnectionHandle& handle, const std::string& text) {
    // Raises the library's error, as the send would, when the client has gone.
    const ConnectionPtr connection = endpoint.get_con_from_hdl(handle);
    if (connection->get_state() == websocketpp::session::state::open &&
        connection->get_buffered_amount() + text.size() > kMaxUnsentReplyBytes) {
        WriteLog(
            "Local websocket server: Closed a client connection that does not read its "
            "replies");
        connection->close(websocketpp::close::status::policy_violation, "Replies not read");
        throw RepliesNotRead();
    }
    endpoint.send(handle, text, websocketpp::frame::opcode::text);
}

void WsServer::Impl::SendLater(const ConnectionHandle& handle, const std::string& text) {
    std::error_code gone;
    const ConnectionPtr connection = endpoint.get_con_from_hdl(handle, gone);
    // A client that has left or is closing gets nothing more.
    if (gone || connection->get_state() != websocketpp::session::state::open) {
        return;
    }
    if (connection->get_buffered_amount() + text.size() > kMaxUnsentReplyBytes) {
        WriteLog(
            "Local websocket server: Closed a client connection that does not read its "
            "replies");
        connection->close(websocketpp::close::status::policy_violation, "Replies not read");
        return;
    }
    std::error_code error;
    endpoint.send(handle, text, websocketpp::frame::opcode::text, error);
    if (error) {
        WriteLog("Local websocket server: Could not send to a client: {}",
                 PrintableErrorText(error.message()));
    }
}

void WsServer::Impl::OnOpen(const ConnectionHandle& handle) {
    WriteLog("Local websocket server: Client connected");
    std::error_code gone;
    const ConnectionPtr connection = endpoint.get_con_from_hdl(handle, gone);
    std::string origin = connection ? connection->get_request_header("Origin") : std::string();
    connections.emplace(handle,
                        std::make_shared<ClientOutbox>(std::move(origin), laterSends, handle));
    if (Stopping()) {
        CloseClient(handle);
    }
}

void WsServer::Impl::OnClose(const ConnectionHandle& handle) {
    // "disonnected" is kept as it is: console users and scripts match this line.
    WriteLog("Local websocket server: Client disonnected");
    connections.erase(handle);
}

void WsServer::Impl::Track(const ConnectionPtr& connection) {
    liveConnections.insert(connection->get_handle());
    // The one handler that the library calls however a connection ends: before its opening
    // handshake, after it, or as a plain HTTP request.
    connection->set_termination_handler(
        [this](const ConnectionPtr& ended) { LogServerErrors([&] { OnTerminated(ended); }); });
}

void WsServer::Impl::OnTerminated(const ConnectionPtr& connection) {
    acceptLoop->RetrySoon();  // its descriptor is about to be free
    liveConnections.erase(connection->get_handle());
    endedConnections.push_back(connection->get_handle());
    if (endedConnections.size() == 1) {
        ArmSocketRelease(Stopping() ? kStopSocketReleaseWait : kSocketReleaseWait);
    }
    if (Stopping() && liveConnections.empty()) {
        dropTimer->cancel();  // everyone has gone: the loop may end now
    }
}

void WsServer::Impl::ArmSocketRelease(std::chrono::milliseconds wait) {
    // Arming again cancels the wait in progress, whose handler then does nothing.
    releaseTimer->expires_after(wait);
    releaseTimer->async_wait([this](const asio::error_code& waited) {
        if (waited != asio::error::operation_aborted) {
            LogServerErrors([this] { CloseSocketsStillHeld(); });
        }
    });
}

void WsServer::Impl::CloseSocketsStillHeld() {
    // The library ends a connection by shutting its socket down, and lets go of the socket only
    // once the operations pending on it have ended. On Windows a shut-down socket's pending
    // read does not end while the peer keeps its end open, so a client that never answers
    // would hold the connection, its socket and the event loop (and with it the stop) for as
    // long as it likes. Cancelling and closing the socket ends those operations at once; the
    // library writes what they report to its own error log, and does nothing more on a
    // connection that has ended. Windows' closesocket alone cancels them
    // (https://learn.microsoft.com/windows/win32/api/winsock/nf-winsock-closesocket), but
    // Wine's (and so a game run through Proton) leaves a read pending while another process
    // holds the peer's end open; the cancel (CancelIoEx) ends it there too.
    for (const ConnectionHandle& handle : endedConnections) {
        websocketpp::lib::error_code gone;
        const ConnectionPtr connection = endpoint.get_con_from_hdl(handle, gone);
        if (!gone) {
            asio::error_code ignored;  // a socket never opened or closed already is fine
            connection->get_raw_socket().cancel(ignored);
            connection->get_raw_socket().close(ignored);
        }
    }
    endedConnections.clear();
}

void WsServer::Impl::Stop() {
    if (!serverThread.joinable()) {
        return;  // never started
    }
    // A server thread still starting never listens; one opening its listeners is let finish,
    // unless it waits to try again.
    laterSends->Detach();
    runPhase.RequestStop();
    runPhase.MoveTo(Phase::kCancelled);
    runPhase.WaitUntilOneOf({Phase::kCancelled, Phase::kServing, Phase::kEnded});
    // The listeners and the connections are not safe to touch from this thread while the loop
    // runs, so a server that serves closes them in a job on its loop, and this thread waits.
    bool wasListening = false;
    if (runPhase.MoveTo(Phase::kClosing)) {
        wasListening = true;
        asio::post(endpoint.get_io_service(), [this] {
            StopListeningAndCloseClients();
            runPhase.MoveTo(Phase::kClosed);
        });
    }
    if (runPhase.WaitUntilOneOf({Phase::kClosed, Phase::kEnded}) == Phase::kEnded) {
        // The run is over, and nothing else touches the endpoint any more. An error may have
        // ended it with the listeners still open, before the job could run or before the stop
        // came; after the job, nothing is left open.
        wasListening = StopListeningAndCloseClients() || wasListening;
    }
    if (wasListening) {
        WaitForRunAndJoin();
    } else {
        JoinServerThread();
    }
}

bool WsServer::Impl::Stopping() const {
    // Only the stop closes the listeners.
    return !acceptLoop->IsListening();
}

bool WsServer::Impl::StopListeningAndCloseClients() {
    if (!acceptLoop || !acceptLoop->IsListening()) {
        return false;
    }
    WriteLog("Local websocket server: Not accepting new connections");
    acceptLoop->Stop();
    // The game waits for the stop: connections that ended before it wait a shorter moment.
    if (!endedConnections.empty()) {
        ArmSocketRelease(kStopSocketReleaseWait);
    }
    // Closing may end a connection and drop it from the set, so walk a copy.
    std::vector<ConnectionHandle> open;
    for (const auto& connection : connections) {
        open.push_back(connection.first);
    }
    for (const ConnectionHandle& handle : open) {
        CloseClient(handle);
    }
    if (!liveConnections.empty()) {
        AfterCloseGrace([this] { DropLiveConnections(); });
    }
    return true;
}

void WsServer::Impl::AfterCloseGrace(std::function<void()> step) {
    // Cancelled when the last connection ends: then there is nothing left to drop.
    dropTimer->expires_after(kCloseGrace);
    dropTimer->async_wait([this, step = std::move(step)](const asio::error_code& waited) {
        if (waited != asio::error::operation_aborted) {
            LogServerErrors(step);
        }
    });
}

void WsServer::Impl::DropLiveConnections() {
    // Ending a connection closes its socket, which also ends a write that a client who never
    // reads holds up, the close frame's included.
    ForEachLiveConnection([](const ConnectionPtr& connection) {
        connection->terminate(
            websocketpp::error::make_error_code(websocketpp::error::close_handshake_timeout));
    });
}

void WsServer::Impl::ForEachLiveConnection(const std::function<void(const ConnectionPtr&)>& act) {
    // Acting may end a connection and drop it from the set, so walk a copy.
    const std::vector<ConnectionHandle> live(liveConnections.begin(), liveConnections.end());
    for (const ConnectionHandle& handle : live) {
        websocketpp::lib::error_code error;
        const ConnectionPtr connection = endpoint.get_con_from_hdl(handle, error);
        if (!error) {  // else it has gone already
            act(connection);
        }
    }
}

void WsServer::Impl::CloseClient(const ConnectionHandle& handle) {
    websocketpp::lib::error_code error;
    const ConnectionPtr connection = endpoint.get_con_from_hdl(handle, error);
    if (error) {
        WriteLog("Local websocket server: Could not close a client connection: {}",
                 error.message());
        return;
    }
    WriteLog("Local websocket server: Closing a client connection");
    connection->close(websocketpp::close::status::going_away, "Server stopping", error);
    if (error) {
        WriteLog("Local websocket server: Could not close a client connection: {}",
                 error.message());
    }
}

void WsServer::Impl::WaitForRunAndJoin() {
    WriteLog("Local websocket server: Waiting..");
    runPhase.WaitUntilOneOf({Phase::kEnded});
    WriteLog("Local websocket server: Joining?");
    if (JoinServerThread()) {
        WriteLog("Local websocket server: Joined");
    }
}

bool WsServer::Impl::JoinServerThread() {
    try {
        serverThread.join();
        return true;
    } catch (const std::system_error& error) {
        WriteLog("Local websocket server: Could not join the server thread: {}", error.what());
        return false;
    }
}

WsServer::WsServer() : impl(std::make_unique<Impl>()) {}

WsServer::~WsServer() = default;

void WsServer::RegisterMessageHandler(std::string key, MessageHandler handler) {
    impl->RegisterMessageHandler(std::move(key), std::move(handler));
}

void WsServer::SetOriginPolicy(OriginPolicy policy) { impl->SetOriginPolicy(std::move(policy)); }

void WsServer::Start(std::uint16_t port) { impl->Start(port); }

std::optional<std::uint16_t> WsServer::WaitUntilListening(std::chrono::milliseconds timeout) {
    return impl->WaitUntilListening(timeout);
}

void WsServer::Stop() { impl->Stop(); }

}  // namespace tarnwick
