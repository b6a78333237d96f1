// Replies do not pile up without bound for a client that never reads them. (How much memory
// that saves is measured by bench/reply_backlog_benchmark.)

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "RawWsClient.h"
#include "WsServerFixture.h"
#include "WsTestClient.h"

namespace {

using namespace std::chrono_literals;
using tarnwick::WsServer;

const std::string kClosedForUnreadReplies =
    "Local websocket server: Closed a client connection that does not read its replies";

// A message as large as the server takes, of rows that are each acknowledged, as the viewer
// protocol does with replay requests.
std::string RowsMessage() {
    const std::string row = "tarnwick_viewer demo-001 k7Qm2xT9;";
    std::string message;
    while (message.size() + row.size() <= 64 * 1024) {
        message += row;
    }
    return message;
}

using WsServerBacklogTest = WsServerTest;

TEST_F(WsServerBacklogTest, ClientThatNeverReadsIsClosedOnceItsRepliesPileUp) {
    server->RegisterMessageHandler(
        "ack every row", [](std::string_view message, const WsServer::Reply& reply) {
            for (std::size_t row = message.find(';'); row != std::string_view::npos;
                 row = message.find(';', row + 1)) {
                reply("Attempting to download and open the replay with id demo-001");
            }
        });
    Listen();

    constexpr int kMessages = 40;  // some 5 MB of replies, were they all queued
    const std::string message = RowsMessage();
    const auto rowsPerMessage =
        static_cast<std::size_t>(std::count(message.begin(), message.end(), ';'));
    RawWsClient flooding("127.0.0.1", port, 4096);
    ASSERT_TRUE(flooding.Handshake());
    for (int i = 0; i < kMessages && flooding.SendText(message); ++i) {
    }

    const RawWsClient::Drained drained = flooding.DrainFrames(30s);
    EXPECT_EQ(drained.closeCode, 1008);  // policy violation
    EXPECT_LT(drained.textMessages, kMessages * rowsPerMessage);
    EXPECT_EQ(host.CountLines(kClosedForUnreadReplies), 1u);

    WsTestClient other;  // the others are served as before
    ASSERT_TRUE(other.Connect(Uri()));
    other.Send("tarnwick_viewer demo-001 k7Qm2xT9;");
    EXPECT_EQ(other.NextMessage(), "Attempting to download and open the replay with id demo-001");
}

}  // namespace
