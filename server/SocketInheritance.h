#pragma once

#include <system_error>

#include <asio/ip/tcp.hpp>

namespace tarnwick {

// Marks the socket as one that programs started by the game do not inherit. Left inheritable,
// as the system makes sockets, a program the game starts while the plugin serves (a browser, a
// crash reporter, a launcher) keeps a copy of the listener and of every connection: the port
// stays taken after the plugin unloads, so the plugin cannot listen again while that program
// runs, and pages connect to a listener that nobody answers. Under Wine closing our copy did
// not even end the operations pending on it, and the unload waited for that program to end.
// Linux's accept offers no way to set this at once; a program started in between still gets
// the connection.
std::error_code KeepFromChildProcesses(asio::ip::tcp::acceptor& acceptor);
std::error_code KeepFromChildProcesses(asio::ip::tcp::socket& socket);

}  // namespace tarnwick
