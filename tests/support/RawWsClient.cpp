/*
 * Speaks WebSocket by hand over one TCP socket: it writes the HTTP upgrade and masked frames
 * itself and parses what comes back. Input passes through ReadSome, which appends to received;
 * Handshake then cuts off the HTTP head and DrainFrames cuts off whole frames. Bytes left over
 * stay there for the next call. Handshake has to succeed before DrainFrames, which takes the front
 * of received for the start of a frame.
 */
#include "RawWsClient.h"

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/ip/address.hpp>
#include <asio/write.hpp>

#include <optional>
#include <stdexcept>
#include <system_error>

using Clock = std::chrono::steady_clock;

RawWsClient::RawWsClient(const std::string& address, std::uint16_t serverPort,
                         int receiveBufferBytes)
    : socket(io), port(serverPort) {
    std::error_code error;
    // No name lookup takes place, so "localhost" is rejected here with std::invalid_argument.
    const asio::ip::address ip = asio::ip::make_address(address, error);
    if (error) {
        throw std::invalid_argument("not a numeric address: " + address);
    }
    const asio::ip::tcp::endpoint server(ip, port);
    socket.open(server.protocol(), error);
    if (error) {
        throw std::system_error(error, "socket");
    }
    // Has to come before connect, because TCP settles its window scaling while the connection is
    // being opened.
    if (receiveBufferBytes > 0) {
        socket.set_option(asio::socket_base::receive_buffer_size(receiveBufferBytes), error);
        if (error) {
            throw std::system_error(error, "set the receive buffer size");
        }
    }
    socket.connect(server, error);
    if (error) {
        throw std::system_error(error, "connect to " + address);
    }
}

bool RawWsClient::SendHandshakeRequest() {
    const std::string request =
        "GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    return SendAll(request);
}

bool RawWsClient::Handshake(std::chrono::milliseconds timeout) {
    if (!SendHandshakeRequest()) {
        return false;
    }
    const auto deadline = Clock::now() + timeout;
    std::size_t headEnd = std::string::npos;
    // Searches all of received after each read, so a blank line split across two reads is still
    // found.
    while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
        if (ReadSome(deadline) != ReadResult::kData) {
            return false;
        }
    }
    const bool switched = received.rfind("HTTP/1.1 101 ", 0) == 0;
    received.erase(0, headEnd + 4);  // frames may follow the head at once
    return switched;
}

bool RawWsClient::SendText(std::string_view payload) {
    std::string frame;
    frame += '\x81';  // final fragment, text
    constexpr unsigned char kMasked = 0x80;
    // The length takes the shortest of three forms: 5 bytes give 0x85, 300 give 0xFE 0x01 0x2C,
    // and 70000 give 0xFF followed by eight bytes, high byte first.
    if (payload.size() < 126) {
        frame += static_cast<char>(kMasked | payload.size());
    } else if (payload.size() <= 0xFFFF) {
        frame += static_cast<char>(kMasked | 126);
        frame += static_cast<char>(payload.size() >> 8);
        frame += static_cast<char>(payload.size() & 0xFF);
    } else {
        frame += static_cast<char>(kMasked | 127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame += static_cast<char>((payload.size() >> shift) & 0xFF);
        }
    }
    // A client must mask what it sends; any key will do.
    const char mask[4] = {'\x12', '\x34', '\x56', '\x78'};
    frame.append(mask, 4);
    // XOR with the repeating four-byte key; the server applies the same key again to get the text
    // back. 'A' (0x41) in first place goes out as 0x53.
    for (std::size_t i = 0; i < payload.size(); ++i) {
        frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    }
    return SendAll(frame);
}

// Parses from the front of received and erases each frame once it is complete. A partial frame is
// left in place and parsed afresh after the next read, so a timeout in the middle of a frame loses
// nothing.
RawWsClient::Drained RawWsClient::DrainFrames(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    Drained drained;
    for (;;) {
        // A server's frames are not masked: two bytes, then 0, 2 or 8 bytes of length.
        std::size_t headerSize = 2;
        std::size_t payloadSize = 0;
        bool complete = false;
        if (received.size() >= 2) {
            const auto lengthByte = static_cast<unsigned char>(received[1]) & 0x7F;
            const std::size_t lengthBytes = lengthByte == 126 ? 2 : lengthByte == 127 ? 8 : 0;
            headerSize += lengthBytes;
            if (received.size() >= headerSize) {
                payloadSize = lengthBytes == 0 ? lengthByte : 0;
                // The length arrives high byte first: 0x01 0x2C becomes 1 << 8 | 0x2C = 300.
                for (std::size_t i = 0; i < lengthBytes; ++i) {
                    payloadSize = payloadSize << 8 | static_cast<unsigned char>(received[2 + i]);
                }
                complete = received.size() >= headerSize + payloadSize;
            }
        }
        if (!complete) {
            if (ReadSome(deadline) != ReadResult::kData) {
                return drained;
            }
            continue;
        }
        // The low four bits are the opcode. Continuation frames have opcode 0, so a fragmented
        // text message counts once.
        const auto opcode = static_cast<unsigned char>(received[0]) & 0x0F;
        if (opcode == 0x1) {
            ++drained.textMessages;
        } else if (opcode == 0x8 && payloadSize >= 2) {
            // The first two payload bytes are the code, high byte first: 0x03 0xE8 is 1000. The
            // frame is not erased, so a later call finds it again.
            drained.closeCode =
                static_cast<std::uint16_t>(static_cast<unsigned char>(received[headerSize]) << 8 |
                                           static_cast<unsigned char>(received[headerSize + 1]));
            return drained;
        }
        received.erase(0, headerSize + payloadSize);
    }
}

std::optional<std::string> RawWsClient::ReadUntilEnd(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        switch (ReadSome(deadline)) {
            case ReadResult::kData:
                break;
            case ReadResult::kEnded:
                // Includes bytes that earlier calls left in received.
                return received;
            case ReadResult::kTimedOut:
                return std::nullopt;
        }
    }
}

// Gives one read a deadline by starting it asynchronously and running io until the handler has set
// outcome or time is up.
RawWsClient::ReadResult RawWsClient::ReadSome(Clock::time_point deadline) {
    char buffer[64 * 1024];
    std::optional<std::error_code> outcome;
    std::size_t count = 0;
    socket.async_read_some(asio::buffer(buffer),
                           [&outcome, &count](const std::error_code& error, std::size_t bytes) {
                               outcome = error;
                               count = bytes;
                           });
    // A context that ran out of work stays stopped, and without restart the run would return at
    // once.
    io.restart();
    io.run_until(deadline);
    if (!outcome) {
        // The read refers to the buffer: it must be over before we return.
        socket.cancel();
        io.restart();
        io.run();
    }
    if (*outcome == asio::error::operation_aborted) {
        return ReadResult::kTimedOut;
    }
    if (*outcome) {
        return ReadResult::kEnded;  // end of stream, or reset
    }
    received.append(buffer, count);
    return ReadResult::kData;
}

bool RawWsClient::SendAll(std::string_view bytes) {
    // A server that has dropped us must fail the call, not kill the test: asio sends with
    // MSG_NOSIGNAL where there is SIGPIPE.
    std::error_code error;
    // Returns once all bytes are written or an error occurs; it has no deadline, so a server that
    // stops reading can block it.
    asio::write(socket, asio::buffer(bytes.data(), bytes.size()), error);
    return !error;
}
