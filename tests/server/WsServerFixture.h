#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "LogConsole.h"
#include "RecordingHost.h"
#include "server/WsServer.h"

// The server's console lines, as the tests expect them.
inline const std::string kConnected = "Local websocket server: Client connected";
inline const std::string kDisconnected = "Local websocket server: Client disonnected";
inline const std::string kNotAccepting = "Local websocket server: Not accepting new connections";
inline const std::string kClosingClient = "Local websocket server: Closing a client connection";
inline const std::string kWaiting = "Local websocket server: Waiting..";
inline const std::string kStopping = "Local websocket server: Stopping";
inline const std::string kJoining = "Local websocket server: Joining?";
inline const std::string kJoined = "Local websocket server: Joined";
inline const std::string kFailed = "Local websocket server: failed to init.";

// A server of the test's own on a free port, with the host that records its console.
class WsServerTest : public ::testing::Test {
protected:
    std::string Uri(const std::string& address = "127.0.0.1") const {
        return "ws://" + address + ":" + std::to_string(port) + "/";
    }
    std::string ListeningLine() const {
        return "Local websocket server: Listening on " + std::to_string(port) + ".";
    }
    // Starts the server on the given port (0: any free one) and waits until it listens.
    void Listen(std::uint16_t wanted = 0) {
        server->Start(wanted);
        const std::optional<std::uint16_t> bound =
            server->WaitUntilListening(std::chrono::seconds(10));
        ASSERT_TRUE(bound.has_value());
        port = *bound;
        ASSERT_TRUE(host.WaitForLine(ListeningLine()));
    }
    // A server with an echo handler.
    void StartServer(std::uint16_t wanted = 0) {
        server->RegisterMessageHandler(
            "echo", [](std::string_view message, const tarnwick::WsServer::Reply& reply) {
                reply("echo:" + std::string(message));
            });
        server->SetOriginPolicy(
            [](const std::string& origin) { return origin == "https://tarnwick.com"; });
        Listen(wanted);
    }

    RecordingHost host;
    ScopedLogConsole console;
    std::uint16_t port = 0;
    std::unique_ptr<tarnwick::WsServer> server = std::make_unique<tarnwick::WsServer>();
};
