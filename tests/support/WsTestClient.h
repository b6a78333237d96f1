#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

// A real WebSocket client on its own thread, for talking to the plugin's server over loopback.
class WsTestClient {
public:
    struct Closed {
        std::uint16_t code;
        std::string reason;
    };

    WsTestClient();
    WsTestClient(const WsTestClient&) = delete;
    WsTestClient& operator=(const WsTestClient&) = delete;
    ~WsTestClient();

    // Connects and waits for the handshake. Returns true when the connection opened; when it
    // was refused, HandshakeStatus() tells the HTTP status the server answered.
    bool Connect(const std::string& uri, const std::string& origin = {},
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
    int HandshakeStatus() const;

    void Send(const std::string& text);
    void SendBinary(const std::string& bytes);
    // How many frames of another kind than text have arrived.
    int NonTextFrames() const;
    // The next message received, in order.
    std::optional<std::string> NextMessage(
        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Whether another message arrives within the time (for checking that none does).
    bool MessageArrivesWithin(std::chrono::milliseconds time);
    std::optional<Closed> WaitForClose(
        std::chrono::milliseconds timeout = std::chrono::seconds(15));
    void Close();

private:
    using Client = websocketpp::client<websocketpp::config::asio_client>;

    Client client;
    std::thread thread;
    websocketpp::connection_hdl handle;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool opened = false;
    bool failed = false;
    int handshakeStatus = 0;
    std::optional<Closed> closed;
    std::deque<std::string> messages;
    int nonTextFrames = 0;
};
