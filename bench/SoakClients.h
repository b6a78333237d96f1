#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

// Many pages talking to the plugin at once, as real WebSocket clients on one event loop. Each
// connects, sends a probe or a replay request, waits for the answer and a little more, and now
// and then leaves (closing properly, dropping the connection without a close frame, or closing
// right after a request) to come back a moment later.
class SoakClients {
public:
    struct Counts {
        std::size_t connecting = 0;
        std::size_t opened = 0;
        std::size_t failed = 0;
        std::size_t ended = 0;
        std::size_t sent = 0;
        std::size_t replies = 0;
    };

    SoakClients(std::string uri, std::size_t clients, std::uint32_t seed);
    SoakClients(const SoakClients&) = delete;
    SoakClients& operator=(const SoakClients&) = delete;
    ~SoakClients();

    // Every client connects.
    void Start();
    // No more reconnecting: every connection is closed. Returns whether all had ended before
    // the time ran out.
    bool Stop(std::chrono::milliseconds timeout);
    Counts Snapshot() const;

private:
    using Client = websocketpp::client<websocketpp::config::asio_client>;

    void Connect(std::size_t slot);
    void Act(std::size_t slot);
    void OnReply(std::size_t slot);
    void OnEnded(std::size_t slot);
    void CloseForGood(std::size_t slot);
    void Later(int shortestMs, int longestMs, std::function<void()> action);
    void Send(std::size_t slot, const std::string& text);

    const std::string uri;
    Client client;

    // Loop thread only.
    struct Slot {
        Client::connection_ptr connection;
        bool open = false;
        int awaitedReplies = 0;
    };
    std::vector<Slot> slots;
    std::mt19937 random;
    bool stopping = false;

    // Written on the loop thread, read by anyone.
    std::atomic<std::size_t> connecting{0};
    std::atomic<std::size_t> opened{0};
    std::atomic<std::size_t> failed{0};
    std::atomic<std::size_t> ended{0};
    std::atomic<std::size_t> sent{0};
    std::atomic<std::size_t> replies{0};

    std::thread loopThread;
};
