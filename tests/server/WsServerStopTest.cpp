// The stop is bounded whatever the clients do: the game unloads its plugins when it exits, and
// waits for them.

#if !defined(_WIN32)
#  include <sys/resource.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PollUntil.h"
#include "RawWsClient.h"
#include "TestChild.h"
#include "WsServerFixture.h"

namespace {

using namespace std::chrono_literals;
using tarnwick::WsServer;

using WsServerStopTest = WsServerTest;

// The stop ends within a second. Under the sanitizers every connection costs several times as
// much to close, so the bound is wider there, though still short of the 5 s that the library
// would wait for a client that never answers.
#if defined(TARNWICK_SANITIZED)
constexpr double kStopBoundSeconds = 4.0;
#else
constexpr double kStopBoundSeconds = 1.0;
#endif
// Under Wine every socket operation is a request to Wine's own server process, which shares the
// machine with everything else running: ending a thousand connections there takes several times
// as long as on Linux, and varies with the load. A stop that waits for its clients, as it once
// did there, still fails this bound; the cases with few clients keep the one above.
// Under the thread sanitizer on this shared machine a thousand connections took from 1.2 to 3.7 s
// to end, varying with the load; there the default build's bound of a second is the one that
// catches a stop that waits for its clients.
#if defined(_WIN32)
constexpr double kManyClientsStopBoundSeconds = 6.0;
#elif defined(TARNWICK_SANITIZED)
constexpr double kManyClientsStopBoundSeconds = 8.0;
#else
constexpr double kManyClientsStopBoundSeconds = kStopBoundSeconds;
#endif

// Raises this process's descriptor limit to at least `wanted`; false when its hard limit is
// lower.
#if defined(_WIN32)
bool RaiseDescriptorLimit(std::size_t) {
    return true;  // Windows sets a process no limit on its sockets
}
#else
bool RaiseDescriptorLimit(rlim_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < wanted) {
        return false;
    }
    limit.rlim_cur = std::max(limit.rlim_cur, wanted);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}
#endif

// The stop lines stay in the order that console users know, whatever the clients do.
void ExpectStopLinesInOrder(const std::vector<std::string>& lines, std::size_t clients) {
    std::vector<std::size_t> closing;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == kClosingClient) {
            closing.push_back(i);
        }
    }
    ASSERT_EQ(closing.size(), clients);
    const std::size_t notAccepting = IndexOf(lines, kNotAccepting);
    const std::size_t waiting = IndexOf(lines, kWaiting);
    const std::size_t joining = IndexOf(lines, kJoining);
    ASSERT_NE(IndexOf(lines, kJoined), std::string::npos);
    EXPECT_LT(notAccepting, closing.front());
    EXPECT_LT(closing.back(), waiting);
    EXPECT_LT(waiting, joining);
    EXPECT_LT(notAccepting, IndexOf(lines, kStopping));
    EXPECT_LT(IndexOf(lines, kStopping), joining);
    EXPECT_EQ(lines.back(), kJoined);
}

TEST_F(WsServerStopTest, ClientsThatNeverAnswerAreDroppedWithinTheBound) {
    // Replies that fill a client's socket buffers and the server's queue, so that the close
    // frame waits behind them.
    constexpr std::size_t kReplyBytes = 20 * 1024;
    constexpr int kRepliesPerMessage = 10;
    constexpr int kSmallReceiveBuffer = 4096;
    struct Case {
        const char* name;
        std::size_t clients;
        int floodMessages;  // sent by each client before the stop, whose replies it never reads
        double stopBoundSeconds;
    };
    const Case cases[] = {
        {"silent after the handshake", 3, 0, kStopBoundSeconds},
        {"never reading, with replies waiting", 2, 2, kStopBoundSeconds},
        {"a thousand idle", 1000, 0, kManyClientsStopBoundSeconds},
    };
    // The test's ends and the server's: two descriptors per client.
    ASSERT_TRUE(RaiseDescriptorLimit(2 * 1000 + 100)) << "the hard descriptor limit is too low";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.ClearLines();
        server = std::make_unique<WsServer>();
        std::atomic<int> floodsHandled{0};
        server->RegisterMessageHandler(
            "flood", [&floodsHandled](std::string_view message, const WsServer::Reply& reply) {
                if (message == "flood") {
                    for (int i = 0; i < kRepliesPerMessage; ++i) {
                        reply(std::string(kReplyBytes, 'x'));
                    }
                    ++floodsHandled;
                }
            });
        Listen();

        std::vector<std::unique_ptr<RawWsClient>> clients;
        for (std::size_t i = 0; i < c.clients; ++i) {
            clients.push_back(std::make_unique<RawWsClient>(
                "127.0.0.1", port, c.floodMessages > 0 ? kSmallReceiveBuffer : 0));
            ASSERT_TRUE(clients.back()->Handshake());
            // One at a time: sent together, their replies would be queued together, and
            // pass the limit of unsent replies.
            for (int m = 0; m < c.floodMessages; ++m) {
                const int handled = floodsHandled + 1;
                ASSERT_TRUE(clients.back()->SendText("flood"));
                ASSERT_TRUE(PollUntil([&] { return floodsHandled == handled; }, 10s));
            }
        }
        ASSERT_TRUE(host.WaitForLineCount(kConnected, c.clients));

        const auto start = std::chrono::steady_clock::now();
        server->Stop();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::cout << "stop with " << c.clients << " clients " << c.name << ": " << took.count()
                  << " s\n";
        EXPECT_LT(took.count(), c.stopBoundSeconds);

        ExpectStopLinesInOrder(host.Lines(), c.clients);
        EXPECT_EQ(host.CountLines(kDisconnected), c.clients);
        for (const auto& client : clients) {
            EXPECT_TRUE(client->ReadUntilEnd(1s).has_value()) << "a client was not dropped";
        }
    }
}

TEST_F(WsServerStopTest, ProgramStartedWhileServingKeepsNoneOfItsSockets) {
    if (IsTestChild()) {
        // A program the game starts: it runs on with whatever it inherited.
        for (std::string line; std::getline(std::cin, line);) {
        }
        return;
    }
    StartServer();
    const std::uint16_t taken = port;
    RawWsClient client("127.0.0.1", port);
    ASSERT_TRUE(client.Handshake());
    ASSERT_TRUE(host.WaitForLine(kConnected));
    std::optional<TestChild> program(std::in_place, "program");

    const auto start = std::chrono::steady_clock::now();
    std::promise<void> stopped;
    std::thread stopping([&] {
        server->Stop();
        stopped.set_value();
    });
    if (stopped.get_future().wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the stop waits for the program started while serving";
        program.reset();  // its end lets the stop end
    }
    stopping.join();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took.count(), kStopBoundSeconds);
    EXPECT_TRUE(client.ReadUntilEnd(1s).has_value()) << "the client was not dropped";

    // While that program runs, the port is free for the next load.
    ASSERT_TRUE(program.has_value());
    host.ClearLines();
    server = std::make_unique<WsServer>();
    StartServer(taken);
}

}  // namespace
