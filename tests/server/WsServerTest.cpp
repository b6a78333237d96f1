/*
 * Runs a real server on loopback and checks it from both sides: what clients receive, and which
 * console lines the recording host collects. Tests register their handlers first, then listen,
 * either through StartServer with its echo handler and origin policy or through Listen with
 * handlers of their own. Resetting the server pointer stops the server and joins its thread, so
 * the lines can be read straight afterwards, while lines written during serving have to be waited
 * for. The host outlives each server, so tests that run several clear its lines in between.
 */
#include "server/WsServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LoopbackSockets.h"
#include "WsServerFixture.h"
#include "WsTestClient.h"

namespace {

using namespace std::chrono_literals;
using tarnwick::WsServer;

// The system's error for a port in use: Winsock's WSAEADDRINUSE, whose text depends on the
// system (and its language), or errno's EADDRINUSE.
#if defined(_WIN32)
const int kAddressInUseCode = 10048;
const std::optional<std::string> kAddressInUseText;
#else
// The errc enumerator has the value of EADDRINUSE, which the server prints as a decimal number on
// a line of its own.
const int kAddressInUseCode = static_cast<int>(std::errc::address_in_use);
const std::optional<std::string> kAddressInUseText = "Address already in use";
#endif

TEST_F(WsServerTest, ClientThatConnectsAndLeavesIsLoggedBothWays) {
    StartServer();
    {
        WsTestClient client;
        ASSERT_TRUE(client.Connect(Uri()));
        ASSERT_TRUE(host.WaitForLine(kConnected));
        client.Close();
        ASSERT_TRUE(client.WaitForClose());
    }
    // The client can see its close finished before the server's thread has logged it, so the line
    // is waited for rather than looked up.
    ASSERT_TRUE(host.WaitForLine(kDisconnected));
    const auto lines = host.Lines();
    EXPECT_LT(IndexOf(lines, kConnected), IndexOf(lines, kDisconnected));
}

TEST_F(WsServerTest, StopWithoutClientsWritesTheStopLinesInOrder) {
    StartServer();
    // The stop lines are all written when this returns, which is why nothing below waits for them.
    server.reset();
    for (const Loopback& family : {kIPv4, kIPv6}) {  // both listeners are closed
        EXPECT_EQ(ConnectError(family.address, port), asio::error::connection_refused)
            << family.address;
    }
    const auto lines = host.Lines();
    ASSERT_NE(IndexOf(lines, kJoined), std::string::npos);
    // Directly after the listening line: with no client connected, nothing may be written between
    // the two.
    EXPECT_EQ(IndexOf(lines, kNotAccepting), IndexOf(lines, ListeningLine()) + 1);
    EXPECT_EQ(lines.back(), kJoined);
    // Stopping and Waiting must both come before Joining, but no order is asked between those two.
    EXPECT_LT(IndexOf(lines, kStopping), IndexOf(lines, kJoining));
    EXPECT_LT(IndexOf(lines, kWaiting), IndexOf(lines, kJoining));
    EXPECT_LT(IndexOf(lines, kNotAccepting), IndexOf(lines, kStopping));
    EXPECT_EQ(host.CountLines(kClosingClient), 0u);
}

TEST_F(WsServerTest, StopClosesEveryClientWithGoingAwayAndWaitsForThem) {
    StartServer();
    WsTestClient first;
    WsTestClient second;
    ASSERT_TRUE(first.Connect(Uri()));
    // The second client comes over IPv6, so the stop has to reach the connections of both
    // listeners.
    ASSERT_TRUE(second.Connect(Uri("[::1]")));
    first.Send("hello");
    ASSERT_EQ(first.NextMessage(), "echo:hello");  // both are open on the server side too
    second.Send("hello");
    ASSERT_EQ(second.NextMessage(), "echo:hello");

    // Both clients are still connected here, so it is the server that starts each close.
    server.reset();

    for (WsTestClient* client : {&first, &second}) {
        const auto closed = client->WaitForClose();
        ASSERT_TRUE(closed.has_value());
        // 1001 is the WebSocket code for an endpoint that is going away, which tells a client that
        // this was no error of its own.
        EXPECT_EQ(closed->code, 1001);
        EXPECT_EQ(closed->reason, "Server stopping");
    }
    const auto lines = host.Lines();
    EXPECT_EQ(host.CountLines(kClosingClient), 2u);
    EXPECT_EQ(host.CountLines(kDisconnected), 2u);
    EXPECT_LT(IndexOf(lines, kNotAccepting), IndexOf(lines, kClosingClient));
    EXPECT_LT(IndexOf(lines, kDisconnected), IndexOf(lines, kStopping));
    EXPECT_LT(IndexOf(lines, kStopping), IndexOf(lines, kJoining));
    EXPECT_EQ(lines.back(), kJoined);
}

#if !defined(_WIN32)
// (On Windows a taken port is tried again for minutes first: see the test after these.)
TEST_F(WsServerTest, PortTakenOnBothFamiliesWritesTheLibraryErrorAndStopsQuietly) {
    const PortHolder taken({kIPv4.address, kIPv6.address});
    // The server never sets the fixture's port in this test, yet ListeningLine builds its text
    // from it: without this line the check below that nothing listened would look for the wrong
    // port.
    port = taken.Port();
    server->Start(port);
    EXPECT_FALSE(server->WaitUntilListening(10s).has_value());
    ASSERT_TRUE(host.WaitForLine(kFailed));
    server.reset();  // must neither hang nor write stop lines

    const auto lines = host.Lines();
    const std::size_t failed = IndexOf(lines, kFailed);
    // The failure line is followed by exactly three more: error text, error number, and the text
    // again. With the failure at index 0 the size must be 4; a stop line written by the reset
    // would make it larger. The assertion also keeps the indexes below in range.
    ASSERT_EQ(lines.size(), failed + 4);
    if (kAddressInUseText) {
        EXPECT_EQ(lines[failed + 1], *kAddressInUseText);
    }
    EXPECT_FALSE(lines[failed + 1].empty());
    EXPECT_EQ(lines[failed + 2], std::to_string(kAddressInUseCode));
    EXPECT_EQ(lines[failed + 3], lines[failed + 1]);
    EXPECT_EQ(IndexOf(lines, ListeningLine()), std::string::npos);
    EXPECT_EQ(IndexOf(lines, kNotAccepting), std::string::npos);
    EXPECT_EQ(IndexOf(lines, kJoined), std::string::npos);
}

// Browsers try ::1 first for localhost: a page would talk to the program that holds the port on
// either family, and give it its tokens.
TEST_F(WsServerTest, PortTakenOnOneFamilyIsAFailureToListenNamingIt) {
    for (const Loopback& taken : {kIPv4, kIPv6}) {
        SCOPED_TRACE("taken on " + taken.address);
        // The old server goes before the lines are cleared, so that nothing it writes while ending
        // lands in the next round. Without the clearing, the wait for the failure line would be
        // satisfied by the round before.
        server.reset();
        host.ClearLines();
        server = std::make_unique<WsServer>();
        const PortHolder holder({taken.address});
        // The other family has this port free, but a port asked for by number must be had on both,
        // so the server may not fall back to serving one.
        server->Start(holder.Port());
        EXPECT_FALSE(server->WaitUntilListening(10s).has_value());
        ASSERT_TRUE(host.WaitForLine(kFailed));
        server.reset();

        const std::string said = "Local websocket server: Could not listen on " + taken.address +
                                 " port " + std::to_string(holder.Port()) +
                                 ", which another program holds: ";
        const auto lines = host.Lines();
        ASSERT_FALSE(lines.empty());
        // Searching backwards from position 0 can only match at the start, so this is a test for a
        // prefix.
        EXPECT_EQ(lines[0].rfind(said, 0), 0u) << lines[0];
        if (kAddressInUseText) {
            EXPECT_EQ(lines[0], said + *kAddressInUseText);
        }
        EXPECT_EQ(IndexOf(lines, kFailed), 1u);
        EXPECT_EQ(IndexOf(lines, ListeningLine()), std::string::npos);
    }
}
#else
// Windows refuses the port while connections of an earlier socket linger, which cannot be told
// from another program holding it: the server tries again until the port is free, and a stop
// ends the wait at once.
TEST_F(WsServerTest, PortTakenIsTriedAgainUntilItIsFreeOrTheServerStops) {
    for (const bool freed : {true, false}) {
        SCOPED_TRACE(freed ? "freed" : "stopped");
        server.reset();
        host.ClearLines();
        server = std::make_unique<WsServer>();
        // Held through a pointer so that the port can be released in the middle of the round.
        auto holder = std::make_unique<PortHolder>(std::vector<std::string>{kIPv6.address});
        const std::uint16_t taken = holder->Port();
        server->Start(taken);
        // This line shows that the first attempt has failed and the server is waiting, so what
        // follows acts on the retries and not on the start.
        const std::optional<std::string> retrying = host.WaitForLineStartingWith(
            "Local websocket server: Port " + std::to_string(taken) +
            " is taken on ::1, maybe by "
            "connections of an earlier run that Windows keeps for a few minutes: trying again "
            "for up to 240 s");
        ASSERT_TRUE(retrying.has_value());
        if (freed) {
            holder.reset();
            EXPECT_EQ(server->WaitUntilListening(30s), std::optional<std::uint16_t>(taken));
            WsTestClient client;  // a handshake that only the server answers
            EXPECT_TRUE(client.Connect("ws://[::1]:" + std::to_string(taken) + "/"));
        } else {
            // The holder still has the port, so the retries cannot succeed and only the stop can
            // end the wait. It counts as neither a failure nor a success, hence neither line.
            server.reset();  // returns without waiting out the retries
            EXPECT_EQ(IndexOf(host.Lines(), kFailed), std::string::npos);
            EXPECT_EQ(IndexOf(host.Lines(), "Local websocket server: Listening on " +
                                                std::to_string(taken) + "."),
                      std::string::npos);
        }
    }
}
#endif

TEST_F(WsServerTest, NoOtherSocketCanBindThePortWhileServing) {
    StartServer();
    // Asking for SO_REUSEADDR, on our addresses and on the wildcard ones that cover them.
    for (const std::string address : {"127.0.0.1", "::1", "0.0.0.0", "::"}) {
        // The result is true when the bind was refused. A socket that got in could take
        // connections meant for the server.
        EXPECT_TRUE(BindError(address, port)) << address;
    }
    WsTestClient client;  // still ours
    ASSERT_TRUE(client.Connect(Uri()));
    client.Send("here");
    EXPECT_EQ(client.NextMessage(), "echo:here");
}

TEST_F(WsServerTest, ServerThatNeverStartedOrIsStoppedWhileStartingEndsAtOnce) {
    server.reset();  // never started
    auto starting = std::make_unique<WsServer>();
    starting->Start(0);
    // Nothing waited for the server to listen, so the stop may meet its thread at different points
    // from run to run.
    starting.reset();  // the thread may still be starting: it must still be ended and joined
    // Either outcome is right, depending on how far the thread got, but the lines belong together:
    // Waiting and Joined are both written or both absent.
    EXPECT_EQ(IndexOf(host.Lines(), kWaiting) == std::string::npos,
              IndexOf(host.Lines(), kJoined) == std::string::npos);
}

TEST_F(WsServerTest, LoopbackPeersOfBothFamiliesAreAccepted) {
    StartServer();
    EXPECT_EQ(IndexOf(host.Lines(), ListeningLine()), 0u);  // both had the port: nothing to say
    for (const std::string address : {"127.0.0.1", "[::1]", "localhost"}) {
        SCOPED_TRACE(address);
        WsTestClient client;
        EXPECT_TRUE(client.Connect(Uri(address)));
    }
}

TEST_F(WsServerTest, OnlyTheAllowedPageOriginMayConnect) {
    StartServer();
    struct Case {
        std::string origin;
        bool accepted;
    };
    // The origin is compared as a whole. One that merely begins with the allowed text is refused,
    // and so is the same host over http. Browsers send the word null for pages with an opaque
    // origin, such as sandboxed frames.
    const Case cases[] = {
        {"", true},  // a local program, not a page
        {"https://tarnwick.com", true},
        {"https://evil.example", false},
        {"http://tarnwick.com", false},
        {"https://tarnwick.com.evil.example", false},
        {"null", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        WsTestClient client;
        EXPECT_EQ(client.Connect(Uri(), c.origin), c.accepted);
        if (!c.accepted) {
            // The refusal is the HTTP answer to the handshake, so no WebSocket connection ever
            // opens.
            EXPECT_EQ(client.HandshakeStatus(), 403);
            EXPECT_TRUE(
                host.WaitForLine("Local websocket server: Refused a connection from 127.0.0.1 "
                                 "with origin \"" +
                                 c.origin + "\""));
        }
    }
}

TEST_F(WsServerTest, EveryHandlerGetsEveryMessageOnceAndAKeyReplacesItsHandler) {
    // Handlers add to the list on the server's side while the test reads it from its own thread,
    // so both take the mutex.
    struct Seen {
        std::mutex mutex;
        std::vector<std::string> calls;
        void Add(const std::string& who, std::string_view message) {
            const std::lock_guard<std::mutex> lock(mutex);
            calls.push_back(who + ":" + std::string(message));
        }
    } seen;
    auto recorder = [&seen](std::string who) {
        return [&seen, who](std::string_view message, const WsServer::Reply&) {
            seen.Add(who, message);
        };
    };
    // The key first is registered again two lines below; a call recorded as replaced would show
    // that the old handler was kept.
    server->RegisterMessageHandler("first", recorder("replaced"));
    server->RegisterMessageHandler("second", recorder("second"));
    server->RegisterMessageHandler("first", recorder("first"));
    server->RegisterMessageHandler(
        "reply", [](std::string_view, const WsServer::Reply& reply) { reply("done"); });
    Listen();

    WsTestClient client;
    ASSERT_TRUE(client.Connect(Uri()));
    client.Send("one");
    ASSERT_EQ(client.NextMessage(), "done");
    client.Send("two");
    ASSERT_EQ(client.NextMessage(), "done");
    EXPECT_EQ(client.NonTextFrames(), 0);  // replies are text frames

    std::vector<std::string> calls;
    {
        const std::lock_guard<std::mutex> lock(seen.mutex);
        calls = seen.calls;
    }
    // Sorted because the order in which handlers are called is not what is tested. Two messages
    // for two recorders make four calls; a handler called twice would add a fifth.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls,
              (std::vector<std::string>{"first:one", "first:two", "second:one", "second:two"}));
}

TEST_F(WsServerTest, MessageWithoutHandlersIsDroppedSilently) {
    Listen();
    WsTestClient client;
    ASSERT_TRUE(client.Connect(Uri()));
    // The connection's own line must be in before the lines are counted, or it could arrive later
    // and look like output caused by the message.
    ASSERT_TRUE(host.WaitForLine(kConnected));
    const std::size_t before = host.Lines().size();
    client.Send("anyone?");
    EXPECT_FALSE(client.MessageArrivesWithin(300ms));
    EXPECT_EQ(host.Lines().size(), before);
}

TEST_F(WsServerTest, FailingReplyIsLoggedAndTheServerKeepsServing) {
    // The handler remembers how to answer the first client and, asked to, answers it after it
    // has left.
    WsServer::Reply firstClient;
    server->RegisterMessageHandler(
        "stale", [&firstClient](std::string_view message, const WsServer::Reply& reply) {
            if (message == "remember me") {
                // The copy outlives this call and the connection it answers, which is what makes
                // the later reply stale.
                firstClient = reply;
            } else if (message == "reply to the one who left") {
                firstClient("too late");
            } else if (message == "invalid utf-8") {
                // The bytes FF and FE occur nowhere in valid UTF-8, which text frames must carry.
                reply("\xff\xfe");
            }
            reply("ok");
        });
    Listen();
    {
        WsTestClient leaving;
        ASSERT_TRUE(leaving.Connect(Uri()));
        leaving.Send("remember me");
        ASSERT_EQ(leaving.NextMessage(), "ok");
    }
    // The remembered reply is only stale once the server itself has dropped the first client.
    ASSERT_TRUE(host.WaitForLine(kDisconnected));

    WsTestClient staying;
    ASSERT_TRUE(staying.Connect(Uri()));
    // The count is 2 because the first client's line is still recorded. Waiting for it keeps the
    // second client's line from arriving after the clearing below, where it would be a fifth line.
    ASSERT_TRUE(host.WaitForLineCount(kConnected, 2));
    for (const std::string request : {"reply to the one who left", "invalid utf-8"}) {
        SCOPED_TRACE(request);
        host.ClearLines();
        staying.Send(request);
        // This text matches none of the handler's special requests, so it goes straight to the ok.
        // That answer also shows that the failing message has been dealt with.
        staying.Send("still there?");
        // Only one "ok": the failing message's handler stopped at the failed reply.
        ASSERT_EQ(staying.NextMessage(), "ok");
        EXPECT_FALSE(staying.MessageArrivesWithin(100ms));
        const auto lines = host.Lines();
        ASSERT_EQ(lines.size(), 4u);  // the four lines of a library error, written in order
        EXPECT_EQ(lines[0], kFailed);
        EXPECT_FALSE(lines[1].empty());
        EXPECT_FALSE(lines[2].empty());
        // The third line is the error number: digits, with a minus sign allowed.
        EXPECT_EQ(lines[2].find_first_not_of("-0123456789"), std::string::npos) << lines[2];
        EXPECT_FALSE(lines[3].empty());
    }
}

TEST_F(WsServerTest, OversizedMessageClosesOnlyItsConnection) {
    StartServer();
    WsTestClient flooding;
    ASSERT_TRUE(flooding.Connect(Uri()));
    // One byte over the limit: 64 * 1024 is 65536, so this message has 65537.
    flooding.Send(std::string(64 * 1024 + 1, ';'));
    const auto closed = flooding.WaitForClose();
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->code, 1009);  // message too big

    WsTestClient other;
    ASSERT_TRUE(other.Connect(Uri()));
    // Exactly 65536 bytes still pass. The echo is 5 bytes longer, so the limit holds for messages
    // received and not for replies.
    other.Send(std::string(64 * 1024, 'x'));
    EXPECT_EQ(other.NextMessage(), "echo:" + std::string(64 * 1024, 'x'));
}

TEST_F(WsServerTest, RequestWithABodyIsAnsweredBeforeTheBodyIsRead) {
    StartServer();
    asio::io_context context;
    asio::ip::tcp::socket socket(context);
    socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    // Announces 30 MB and sends none of it: the answer must not wait for the body.
    const std::string head =
        "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 30000000\r\n\r\n";
    asio::write(socket, asio::buffer(head));
    std::string answer;
    asio::error_code error;
    char buffer[512];
    // The status line may come in pieces, so reading goes on until its end. If the server closes
    // without answering, the error ends the loop and the check below fails on an empty answer.
    while (!error && answer.find("\r\n") == std::string::npos) {
        answer.append(buffer, socket.read_some(asio::buffer(buffer), error));
    }
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
}

TEST_F(WsServerTest, NewServerCanTakeThePortRightAfterAStopThatClosedClients) {
    StartServer();
    const std::uint16_t taken = port;
    {
        WsTestClient client;
        ASSERT_TRUE(client.Connect(Uri()));
        server
            .reset();  // the server closes first, so its side of the connection waits in TIME_WAIT
        ASSERT_TRUE(client.WaitForClose());
    }
    // The new server writes the same listening line for the same port, so the old one must go
    // first, or Listen would take it for the new server's.
    host.ClearLines();
    server = std::make_unique<WsServer>();
    StartServer(taken);
    WsTestClient again;
    EXPECT_TRUE(again.Connect(Uri()));
}

}  // namespace
