#include "replay/protocol/ViewerProtocol.h"

#include "replay/protocol/CommandTokenizer.h"
#include "replay/protocol/ProtocolToken.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Opened = std::vector<std::pair<std::string, std::string>>;  // (id, token) in call order

std::string Ack(const std::string& id) {
    return "Attempting to download and open the replay with id " + id;
}

// The protocol alone: replies are collected, replays opened are recorded.
class ViewerProtocolTest : public ::testing::Test {
protected:
    std::vector<std::string> RepliesTo(const std::string& message) {
        std::vector<std::string> replies;
        protocol.OnWebSocketMessage(
            message, [&replies](std::string text) { replies.push_back(text); }, open,
            askForReports);
        return replies;
    }

    Opened opened;
    int reportsAsked = 0;
    const tarnwick::ViewerProtocol::AskForReports askForReports = [this] { ++reportsAsked; };
    std::function<void(const std::string&)> failOn = [](const std::string&) {};
    const tarnwick::ViewerProtocol::OpenReplay open = [this](std::string id, std::string token) {
        failOn(id);
        opened.emplace_back(std::move(id), std::move(token));
    };
    tarnwick::ViewerProtocol protocol{"tarnwick_viewer"};
};

TEST_F(ViewerProtocolTest, RowsAreAnsweredInOrder) {
    struct Case {
        std::string message;
        std::vector<std::string> replies;
        Opened opened;
    };
    const Case cases[] = {
        {"tarnwick_viewer available", {"true"}, {}},
        {"tarnwick_viewer available;tarnwick_viewer abc tok", {"true"}, {}},
        {"tarnwick_viewer abc tok;tarnwick_viewer available",
         {Ack("abc"), "true"},
         {{"abc", "tok"}}},
        {"tarnwick_viewer a t1;tarnwick_viewer b t2",
         {Ack("a"), Ack("b")},
         {{"a", "t1"}, {"b", "t2"}}},
        {"tarnwick_viewer abc", {Ack("abc")}, {{"abc", ""}}},
        {"tarnwick_viewer abc tok extra words", {Ack("abc")}, {{"abc", "tok"}}},
        {"TARNWICK_VIEWER available", {}, {}},
        {"tarnwick_viewer Available", {Ack("Available")}, {{"Available", ""}}},
        // Not a probe: the id keeps its line feed here, the request trims it.
        {"tarnwick_viewer available\n", {Ack("available\n")}, {{"available\n", ""}}},
        {"tarnwick_viewer", {}, {}},
        {"", {}, {}},
        {"other abc tok", {}, {}},
        {"\"tarnwick_viewer\" 'x y' \"a b\"", {Ack("x y")}, {{"x y", "a b"}}},
        {"tarnwick_viewer ''", {Ack("")}, {{"", ""}}},
        {"tarnwick_viewer a/b tok", {Ack("a/b")}, {{"a/b", "tok"}}},  // refusing is not its job
        // The page matches the id it sent: no escaping here, whatever the console shows.
        {"tarnwick_viewer \xE2\x80\xAEx\xC2\x85",
         {Ack("\xE2\x80\xAEx\xC2\x85")},
         {{"\xE2\x80\xAEx\xC2\x85", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.message));
        opened.clear();
        EXPECT_EQ(RepliesTo(c.message), c.replies);
        EXPECT_EQ(opened, c.opened);
    }
}

// Today's pages send no third token after "available" and get "true" alone; a page that asks for
// reports learns from "true reports" that this plugin has them (one without answers "true").
TEST_F(ViewerProtocolTest, AProbeThatAsksForReportsIsAnsweredSoAndOthersAsAlways) {
    struct Case {
        std::string message;
        std::vector<std::string> replies;
        int asked;
    };
    const Case cases[] = {
        {"tarnwick_viewer available", {"true"}, 0},
        {"tarnwick_viewer available reports", {"true reports"}, 1},
        {"tarnwick_viewer available 'reports' more", {"true reports"}, 1},
        {"tarnwick_viewer available Reports", {"true"}, 0},
        {"tarnwick_viewer available something", {"true"}, 0},
        {"tarnwick_viewer abc tok;tarnwick_viewer available reports",
         {Ack("abc"), "true reports"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        reportsAsked = 0;
        EXPECT_EQ(RepliesTo(c.message), c.replies);
        EXPECT_EQ(reportsAsked, c.asked);
    }
}

// Ids in report rows are written so that a page splitting the row by the protocol's rules gets
// each back whole.
TEST(ProtocolTokenTest, ComesBackAsOneTokenOfTheSameBytes) {
    struct Case {
        std::string value;
        std::string written;
    };
    const Case cases[] = {
        {"demo-001", "demo-001"},
        {"a b", "\"a b\""},
        {"", "\"\""},
        {"it's", "\"it\\'s\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a;b", "\"a;b\""},
        {"x//y", "\"x//y\""},
        {"f(a)", "\"f(a)\""},
        {"a/b", "a/b"},
        {"back\\slash", "back\\slash"},
        {"a\\'b", "\"a\\\\'b\""},
        {"tab\there", "tab\there"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.value));
        const std::string written = tarnwick::ProtocolToken(c.value);
        EXPECT_EQ(written, c.written);
        const auto rows = tarnwick::TokenizeCommands("report " + written + " playing");
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ((*rows)[0], (std::vector<std::string>{"report", c.value, "playing"}));
    }
}

TEST_F(ViewerProtocolTest, RowThatFailsGetsNoReplyAndEndsTheMessage) {
    failOn = [](const std::string& id) {
        if (id == "bad") {
            throw std::runtime_error("cannot open bad");
        }
    };
    std::vector<std::string> replies;
    EXPECT_THROW(
        protocol.OnWebSocketMessage(
            "tarnwick_viewer good;tarnwick_viewer bad;tarnwick_viewer after",
            [&replies](std::string text) { replies.push_back(text); }, open, askForReports),
        std::runtime_error);
    EXPECT_EQ(replies, std::vector<std::string>{Ack("good")});
    EXPECT_EQ(opened, (Opened{{"good", ""}}));
}

TEST_F(ViewerProtocolTest, ReplyThatFailsEndsTheMessage) {
    int replies = 0;
    EXPECT_THROW(protocol.OnWebSocketMessage(
                     "tarnwick_viewer a;tarnwick_viewer b",
                     [&replies](const std::string&) {
                         ++replies;
                         throw std::runtime_error("client gone");
                     },
                     open, askForReports),
                 std::runtime_error);
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(opened, (Opened{{"a", ""}}));
}

}  // namespace
