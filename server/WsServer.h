#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The local WebSocket endpoint: one event loop on a thread of its own, the set of open client
// connections, and a registry of handlers that every received message is passed to. The network
// library stays behind this class: handlers see the message text and a way to answer.
class WsServer {
public:
    // Sends a text frame to the client whose message is being handled. Server thread only, while
    // the server runs; raises when the client is gone or closing, or the text is not UTF-8.
    using Reply = std::function<void(std::string text)>;
    using MessageHandler = std::function<void(std::string_view message, const Reply& reply)>;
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

    // Starts the server thread, which serves the port (0: any free port) until Stop.
    void Start(std::uint16_t port);
    // Waits until the server listens and returns the port it bound; nothing when listening
    // failed, the server stopped, or the time ran out first.
    std::optional<std::uint16_t> WaitUntilListening(std::chrono::milliseconds timeout);
    // Stops accepting, closes every client with 1001 "Server stopping" and joins the server
    // thread. Does nothing the second time, or when the server never started.
    void Stop();

private:
    class Impl;
    // Hides the network library from everyone who includes this header.
    std::unique_ptr<Impl> impl;
};

}  // namespace tarnwick
