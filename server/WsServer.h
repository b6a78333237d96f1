#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick {

// The local WebSocket endpoint: one event loop on a thread of its own, the set of open client
// connections, and a registry of handlers that every received message is passed to. The network
// library stays behind this class: handlers see the message text and a way to answer.
class WsServer {
public:
    // One connected client, as the handlers of its messages see it: a way to send to it later,
    // and whether it asked to be told of what its messages set off.
    class Client {
    public:
        explicit Client(std::string handshakeOrigin) : origin(std::move(handshakeOrigin)) {}
        virtual ~Client() = default;
        // The Origin header of its handshake, empty when it sent none (a program, not a page).
        const std::string& Origin() const { return origin; }
        // Any thread: sends a text frame while the client is connected and the server serves,
        // and nothing afterwards. A client that leaves too much unread is closed (1008), as
        // for replies.
        virtual void Send(std::string text) = 0;
        // Any thread; kept for as long as the client stays connected.
        void AskForEvents() { wantsEvents.store(true, std::memory_order_relaxed); }
        bool WantsEvents() const { return wantsEvents.load(std::memory_order_relaxed); }
        // Any thread; kept for as long as the client stays connected: it asked to put questions
        // that only some clients are answered.
        void AskToQuery() { asksToQuery.store(true, std::memory_order_relaxed); }
        bool AsksToQuery() const { return asksToQuery.load(std::memory_order_relaxed); }

    private:
        const std::string origin;
        std::atomic<bool> wantsEvents{false};
        std::atomic<bool> asksToQuery{false};
    };

    // Sends a text frame to the client whose message is being handled. Server thread only, while
    // the server runs; raises when the client is gone or closing, or the text is not UTF-8, and
    // when the client has left too many replies unread, which closes it (1008).
    class Reply {
    public:
        Reply() = default;
        Reply(std::function<void(std::string text)> sendNow, std::shared_ptr<Client> sender)
            : send(std::move(sendNow)), client(std::move(sender)) {}

        void operator()(std::string text) const { send(std::move(text)); }
        // The client the reply goes to, for later.
        const std::shared_ptr<Client>& Sender() const { return client; }

    private:
        std::function<void(std::string text)> send;
        std::shared_ptr<Client> client;
    };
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
    // Stops accepting, closes every client with 1001 "Server stopping", drops those that have
    // not answered within a moment, and joins the server thread: it returns in well under a
    // second whatever the clients do. Does nothing the second time, or when the server never
    // started.
    void Stop();

private:
    class Impl;
    // Hides the network library from everyone who includes this header.
    std::unique_ptr<Impl> impl;
};

}  // namespace tarnwick
