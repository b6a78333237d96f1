#pragma once

#include <cstdint>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

// A TCP port that nothing listens on right now, for servers a test starts.
inline std::uint16_t FreePort() {
    asio::io_context context;
    asio::ip::tcp::acceptor probe(context, asio::ip::tcp::endpoint(asio::ip::tcp::v6(), 0));
    return probe.local_endpoint().port();
}
