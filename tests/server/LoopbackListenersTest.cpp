// What refusals of the fixed port are waited out and what is said of them. The refusals are put
// in through the bind: Wine answers WSAEADDRINUSE to every bind of a port that another socket
// holds, exclusive or not, and nothing here can make the system refuse a port outright.
#include "server/LoopbackListeners.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "LogConsole.h"
#include "RecordingHost.h"

namespace {

using namespace std::chrono_literals;

// Never bound: every bind is refused before it reaches the system.
constexpr std::uint16_t kPort = 20999;

#if defined(_WIN32)
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

TEST(LoopbackListenersTest, OnlyARefusalThatMayEndByItselfIsWaitedOut) {
    struct Case {
        const char* name;
        asio::error_code v4;
        asio::error_code v6;
        bool waited;            // tried again, until the (test's) stop
        std::string refusedOn;  // the family that the failure names when not waited
        std::string said;       // its words, after the address and the port
    };
    const std::string held = ", which another program holds: ";
    const std::string refused =
        ": the system refused it. Either another program holds the port for itself, or Windows "
        "keeps it from programs, inside a range reserved for virtual machines or containers "
        "(Hyper-V, WSL, Docker), which `netsh interface ipv4 show excludedportrange "
        "protocol=tcp` lists and which often moves when the machine starts again: ";
    const Case cases[] = {
        {"in use on ::1", {}, asio::error::address_in_use, kWindows, "::1", held},
        {"access denied on ::1",
         {},
         asio::error::access_denied,
         false,
         "::1",
         kWindows ? refused : held},
        {"in use on 127.0.0.1, access denied on ::1", asio::error::address_in_use,
         asio::error::access_denied, false, kWindows ? "::1" : "127.0.0.1",
         kWindows ? refused : held},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        ScopedLogConsole console;
        asio::io_context io;
        int pauses = 0;
        const auto bind = [&c](asio::ip::tcp::acceptor&, const asio::ip::tcp::endpoint& at,
                               asio::error_code& error) {
            error = at.address().is_v4() ? c.v4 : c.v6;
            if (!error) {
                error = asio::error::address_family_not_supported;  // never bound for real
            }
        };
        const auto stopAtFirstPause = [&pauses](std::chrono::milliseconds) {
            ++pauses;
            return false;
        };
        if (c.waited) {
            const tarnwick::LoopbackListeners listeners =
                tarnwick::ListenOnLoopback(io, kPort, stopAtFirstPause, bind);
            EXPECT_TRUE(listeners.acceptors.empty());
            EXPECT_EQ(pauses, 1);
            EXPECT_EQ(host.Lines(),
                      std::vector<std::string>{
                          "Local websocket server: Port " + std::to_string(kPort) +
                          " is taken on ::1, maybe by connections of an earlier run that Windows "
                          "keeps for a few minutes: trying again for up to 240 s"});
            continue;
        }
        EXPECT_THROW(tarnwick::ListenOnLoopback(io, kPort, stopAtFirstPause, bind),
                     websocketpp::exception);
        EXPECT_EQ(pauses, 0);
        const std::vector<std::string> lines = host.Lines();
        ASSERT_EQ(lines.size(), 1u);
        const std::string start = "Local websocket server: Could not listen on " + c.refusedOn +
                                  " port " + std::to_string(kPort) + c.said;
        EXPECT_EQ(lines[0].substr(0, start.size()), start);
        EXPECT_GT(lines[0].size(), start.size()) << "the system's own words follow";
    }
}

}  // namespace
