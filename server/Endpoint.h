#pragma once

// The network library's types as the server's own files use them; private to server/.

#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

namespace tarnwick {

using Endpoint = websocketpp::server<websocketpp::config::asio>;
using ConnectionHandle = websocketpp::connection_hdl;
using ConnectionPtr = Endpoint::connection_ptr;

}  // namespace tarnwick
