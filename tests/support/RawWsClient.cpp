#include "RawWsClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace {

using Clock = std::chrono::steady_clock;

std::system_error LastError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

}  // namespace

RawWsClient::RawWsClient(const std::string& address, std::uint16_t serverPort,
                         int receiveBufferBytes)
    : port(serverPort) {
    sockaddr_storage server{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&server);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&server);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        throw std::invalid_argument("not a numeric address: " + address);
    }
    socket = ::socket(server.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        throw LastError("socket");
    }
    if (receiveBufferBytes > 0 && setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes,
                                             sizeof(receiveBufferBytes)) != 0) {
        const std::system_error error = LastError("setsockopt SO_RCVBUF");
        close(socket);
        throw error;
    }
    if (connect(socket, reinterpret_cast<const sockaddr*>(&server), length) != 0) {
        const std::system_error error = LastError("connect to " + address);
        close(socket);
        throw error;
    }
}

RawWsClient::~RawWsClient() { close(socket); }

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
    for (std::size_t i = 0; i < payload.size(); ++i) {
        frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    }
    return SendAll(frame);
}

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
        const auto opcode = static_cast<unsigned char>(received[0]) & 0x0F;
        if (opcode == 0x1) {
            ++drained.textMessages;
        } else if (opcode == 0x8 && payloadSize >= 2) {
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
                return received;
            case ReadResult::kTimedOut:
                return std::nullopt;
        }
    }
}

RawWsClient::ReadResult RawWsClient::ReadSome(Clock::time_point deadline) {
    for (;;) {
        pollfd readable{socket, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int ready = left > 0 ? poll(&readable, 1, static_cast<int>(left)) : 0;
        if (ready == 0) {
            return ReadResult::kTimedOut;
        }
        if (ready > 0) {
            break;
        }
        if (errno != EINTR) {
            throw LastError("poll");
        }
    }
    char buffer[64 * 1024];
    const ssize_t count = recv(socket, buffer, sizeof(buffer), 0);
    if (count <= 0) {
        return ReadResult::kEnded;  // end of stream, or reset
    }
    received.append(buffer, static_cast<std::size_t>(count));
    return ReadResult::kData;
}

bool RawWsClient::SendAll(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a server that has dropped us must fail the call, not kill the test.
        const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}
