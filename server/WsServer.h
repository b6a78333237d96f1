#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>

#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

// The local WebSocket endpoint: one event loop on a thread of its own, the set of open client
// connections, and a registry of handlers that every received message is passed to.
class WsServer {
public:
    using Endpoint = websocketpp::server<websocketpp::config::asio>;
    using ConnectionHandle = std::weak_ptr<void>;
    using Message = Endpoint::message_ptr;
    using MessageHandler =
        std::function<void(Endpoint*, const ConnectionHandle&, const Message&)>;
    // Answers whether a page of this origin (the value of its Origin header) may connect.
    using OriginPolicy = std::function<bool(const std::string& origin)>;

    WsServer();
    WsServer(const WsServer&) = delete;
    WsServer& operator=(const WsServer&) = delete;
    // Stops the server if it still runs.
    ~WsServer();

    // Adds a handler, or replaces the one under the same key in place. Only before the server
    // thread starts: the registry takes no lock.
    void RegisterMessageHandler(std::string key, MessageHandler handler);
    // Which page origins may open a connection. Only before the server thread starts.
    void SetOriginPolicy(OriginPolicy policy);
    void InitAsio();

    // Starts the server thread, which serves the port until Stop.
    void Start(std::uint16_t listenPort);
    // Stops accepting, closes every client with 1001 "Server stopping" and joins the server
    // thread. Does nothing the second time, or when the server never started.
    void Stop();

private:
    // Where the server thread is in its run; guarded by stateMutex.
    enum class RunState { idle, serving, ended };

    void StartWebSocketServer(std::uint16_t listenPort);
    void ServeUntilStopped(std::uint16_t listenPort);
    void ConfigureEndpoint();
    bool ValidateHandshake(const ConnectionHandle& handle);
    void Dispatch(const ConnectionHandle& handle, const Message& message);
    void OnOpen(const ConnectionHandle& handle);
    void OnClose(const ConnectionHandle& handle);
    void MarkRunState(RunState state);
    bool StopListeningAndCloseClients();
    void CloseClient(const ConnectionHandle& handle);
    void WaitForRunAndJoin();
    bool JoinServerThread();

    // Endpoint handlers, connections and everything the endpoint does run on the server
    // thread. Other threads reach the endpoint only through a job posted to its loop, or once
    // the loop has ended.
    Endpoint endpoint;
    std::set<ConnectionHandle, std::owner_less<ConnectionHandle>> connections;
    // Owned by whoever starts and stops the server (the host's thread).
    std::thread serverThread;
    // Held by the server thread for the whole of its run; the stop waits on it for the end.
    std::mutex runMutex;
    // Written before the server thread starts, only read afterwards.
    std::unordered_map<std::string, MessageHandler> messageHandlers;
    // Set by the server thread when it starts; read by nobody else.
    std::uint16_t port = 65535;

    // Written before the server thread starts, read on the server thread.
    OriginPolicy originPolicy;
    // Server thread only: set once the stop has closed the listener, so that a connection
    // finishing its handshake after that is closed at once instead of keeping the loop alive.
    bool stopping = false;

    // Lets the stopping thread wait until the server thread has either started serving or
    // ended, and tells it whether its stop job ran on the loop.
    std::mutex stateMutex;
    std::condition_variable stateChanged;
    RunState runState = RunState::idle;
    bool stopRequested = false;
    bool stopJobDone = false;
    bool stopJobFoundListener = false;
};
