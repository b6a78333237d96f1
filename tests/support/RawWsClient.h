#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

// A WebSocket client made of one bare blocking socket, for playing the clients that misbehave:
// it does only what the test asks, so it can stay silent after its handshake, never read what
// the server sends, or never answer a close frame.
class RawWsClient {
public:
    // What arrived until the server's close frame, the end of the connection or the deadline.
    struct Drained {
        std::size_t textMessages = 0;
        std::optional<std::uint16_t> closeCode;
    };

    // Connects over TCP; receiveBufferBytes > 0 shrinks the socket's receive buffer first, so
    // that a client that never reads holds back the server's writes sooner. Throws
    // std::system_error when the socket cannot be made or connected.
    RawWsClient(const std::string& address, std::uint16_t port, int receiveBufferBytes = 0);
    RawWsClient(const RawWsClient&) = delete;
    RawWsClient& operator=(const RawWsClient&) = delete;

    // Sends the opening handshake request; false when the connection is gone.
    bool SendHandshakeRequest();
    // Sends the opening handshake and waits for the answer; true when the server switched to
    // WebSocket (101) before the deadline.
    bool Handshake(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Sends one masked text frame; false when the connection is gone.
    bool SendText(std::string_view payload);
    // Reads and parses frames until a close frame arrives, the server ends the connection or
    // the time is up.
    Drained DrainFrames(std::chrono::milliseconds timeout);
    // Reads until the server ends the connection (end of stream or reset) and returns every
    // byte that came; nothing when the connection is still up at the deadline.
    std::optional<std::string> ReadUntilEnd(std::chrono::milliseconds timeout);

private:
    enum class ReadResult { kData, kEnded, kTimedOut };
    ReadResult ReadSome(std::chrono::steady_clock::time_point deadline);
    bool SendAll(std::string_view bytes);

    // Runs nothing but the reads, each until it completes or its deadline passes.
    asio::io_context io;
    asio::ip::tcp::socket socket;
    std::uint16_t port;
    // Bytes read and not yet consumed.
    std::string received;
};
