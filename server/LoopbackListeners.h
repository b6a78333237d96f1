#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "server/Endpoint.h"

namespace tarnwick {

// The sockets the server listens on, all at one port.
struct LoopbackListeners {
    std::vector<asio::ip::tcp::acceptor> acceptors;
    std::uint16_t port = 0;
};

// Listens on 127.0.0.1 and on ::1 at the port (0: a port that both families have free). Pages
// reach the server through localhost, and nothing on the network has any business with it: a
// socket bound to loopback cannot be reached from the network at all, and the Windows firewall
// asks nothing about it. Where one family cannot be had (no IPv6 on the machine, or, with port 0,
// the port picked is taken on that family alone), the other serves alone, with one console line
// saying so. A fixed port that another program holds on either family is a failure, with one
// line naming the family. Where neither can be had, raises the library's error with what IPv4
// met.
// On Windows a fixed port that another socket may hold, or that connections of an earlier run
// may still keep, is tried again for a few minutes first (see the source), pausing through
// pauseUnlessStopped, which returns false when the server is to stop: then no listener is
// returned. A port that the system refuses outright (WSAEACCES) is a failure at once.
// bind binds one listener to its address, the acceptor's own bind unless a test puts in a
// refusal that the system here cannot be made to give.
using BindListener = std::function<void(
    asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& at, asio::error_code& error)>;
LoopbackListeners ListenOnLoopback(
    asio::io_context& io, std::uint16_t port,
    const std::function<bool(std::chrono::milliseconds)>& pauseUnlessStopped,
    const BindListener& bind = {});

}  // namespace tarnwick
