#pragma once

// Plain sockets of the test's own, to find out what the server's port lets in.

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

// The loopback addresses that the server listens on, as sockets name them and as URIs do.
struct Loopback {
    std::string address;
    std::string uriHost;
};
inline const Loopback kIPv4{"127.0.0.1", "127.0.0.1"};
inline const Loopback kIPv6{"::1", "[::1]"};

// Listening sockets on the given addresses, all at one port, so that the server finds that
// port taken there. Bound as a program that asks for no option binds (no SO_REUSEADDR).
class PortHolder {
public:
    // At this port, or with port 0 at one that all the addresses have free. Throws
    // std::system_error when the port cannot be had.
    explicit PortHolder(const std::vector<std::string>& addresses, std::uint16_t wanted = 0) {
        // A port picked on the first address may be taken on another: pick again.
        constexpr int kAttempts = 20;
        for (int attempt = 1;; ++attempt) {
            try {
                Hold(addresses, wanted);
                return;
            } catch (const std::system_error&) {
                acceptors.clear();
                if (wanted != 0 || attempt == kAttempts) {
                    throw;
                }
            }
        }
    }
    std::uint16_t Port() const { return port; }

private:
    void Hold(const std::vector<std::string>& addresses, std::uint16_t wanted) {
        port = wanted;
        for (const std::string& address : addresses) {
            const asio::ip::tcp::endpoint at(asio::ip::make_address(address), port);
            acceptors.emplace_back(io);
            acceptors.back().open(at.protocol());
            acceptors.back().bind(at);
            acceptors.back().listen();
            port = acceptors.back().local_endpoint().port();
        }
    }

    asio::io_context io;
    std::vector<asio::ip::tcp::acceptor> acceptors;
    std::uint16_t port = 0;
};

// What connecting to the address and port comes to: no error when something accepted.
inline asio::error_code ConnectError(const std::string& address, std::uint16_t port) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    asio::error_code error;
    socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address(address), port), error);
    return error;
}

// What binding another socket to the address and port comes to, when it asks for SO_REUSEADDR.
inline asio::error_code BindError(const std::string& address, std::uint16_t port) {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io);
    const asio::ip::tcp::endpoint at(asio::ip::make_address(address), port);
    asio::error_code error;
    acceptor.open(at.protocol(), error);
    if (!error) {
        acceptor.set_option(asio::socket_base::reuse_address(true), error);
    }
    if (!error) {
        acceptor.bind(at, error);
    }
    return error;
}
