#include "replay/protocol/ViewerProtocol.h"

#include "replay/protocol/CommandTokenizer.h"
#include "replay/protocol/ProtocolToken.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Opened = std::vector<std::pair<std::string, std::string>>;  // (id, token) in call order

std::string Ack(const std::string& id) {
    return "Attempting to download and open the replay with id " + id;
}

// The page as the protocol sees it: replies are collected, replays opened and opt-ins recorded,
// and the library holds what the test puts in it.
class RecordingPage : public tarnwick::ViewerProtocol::Page {
public:
    void Reply(std::string text) override {
        failReply(text);
        replies.push_back(std::move(text));
    }
    void OpenReplay(const std::string& id, const std::string& token) override {
        failOn(id);
        opened.emplace_back(id, token);
    }
    void AskForReports() override { ++reportsAsked; }
    bool AskForLibrary() override {
        libraryAsked = sitePage;
        return sitePage;
    }
    bool OptedInToLibrary() const override { return libraryAsked; }
    std::optional<bool> IsInLibrary(const std::string& trimmedId) override {
        if (!sitePage) {
            return std::nullopt;
        }
        const auto found = library.find(trimmedId);
        return found == library.end() ? std::optional<bool>(false) : found->second;
    }

    std::vector<std::string> replies;
    Opened opened;
    int reportsAsked = 0;
    bool sitePage = true;
    bool libraryAsked = false;
    std::map<std::string, std::optional<bool>> library;
    std::function<void(const std::string&)> failOn = [](const std::string&) {};
    std::function<void(const std::string&)> failReply = [](const std::string&) {};
};

class ViewerProtocolTest : public ::testing::Test {
protected:
    std::vector<std::string> RepliesTo(const std::string& message) {
        page.replies.clear();
        protocol.OnWebSocketMessage(message, page);
        return page.replies;
    }

    RecordingPage page;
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
        page.opened.clear();
        EXPECT_EQ(RepliesTo(c.message), c.replies);
        EXPECT_EQ(page.opened, c.opened);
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
        page.reportsAsked = 0;
        EXPECT_EQ(RepliesTo(c.message), c.replies);
        EXPECT_EQ(page.reportsAsked, c.asked);
    }
}

// What the player has cached is told only to a page of the site that opted in; to every other
// page a library row is as unknown a keyword as it always was.
TEST_F(ViewerProtocolTest, TheLibraryIsToldOnlyToASitePageThatOptedIn) {
    struct Case {
        std::string name;
        bool sitePage;
        std::string probe;
        std::vector<std::string> probeReplies;
    };
    const std::string queries =
        "tarnwick_viewer_library demo-001;tarnwick_viewer_library ' two words\t';"
        "tarnwick_viewer_library gone;tarnwick_viewer_library broken;tarnwick_viewer x;"
        "tarnwick_viewer_library";
    const std::vector<std::string> answers = {
        "tarnwick_viewer_library demo-001 cached",
        "tarnwick_viewer_library \"two words\" not-cached",
        "tarnwick_viewer_library gone not-cached",
        "tarnwick_viewer_library broken unknown",
        Ack("x"),
    };
    const Case cases[] = {
        {"no probe", true, "", {}},
        {"a probe for reports only", true, "tarnwick_viewer available reports", {"true reports"}},
        {"a plain probe", true, "tarnwick_viewer available library", {"true"}},
        {"another word", true, "tarnwick_viewer available reports Library", {"true reports"}},
        {"not a site page", false, "tarnwick_viewer available reports library", {"true reports"}},
        {"a site page",
         true,
         "tarnwick_viewer available reports library",
         {"true reports library"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page = RecordingPage();
        page.sitePage = c.sitePage;
        page.library = {{"demo-001", true}, {"two words", false}, {"broken", std::nullopt}};
        EXPECT_EQ(RepliesTo(c.probe), c.probeReplies);
        const bool optedIn = c.probeReplies == std::vector<std::string>{"true reports library"};
        EXPECT_EQ(RepliesTo(queries), optedIn ? answers : std::vector<std::string>{Ack("x")});
        if (optedIn) {
            // The site setting changed under the open page: it is no longer the site's, and
            // learns nothing more, but its queries still end.
            page.sitePage = false;
            EXPECT_EQ(RepliesTo("tarnwick_viewer_library demo-001"),
                      std::vector<std::string>{"tarnwick_viewer_library demo-001 unknown"});
        }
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
    page.failOn = [](const std::string& id) {
        if (id == "bad") {
            throw std::runtime_error("cannot open bad");
        }
    };
    EXPECT_THROW(protocol.OnWebSocketMessage(
                     "tarnwick_viewer good;tarnwick_viewer bad;tarnwick_viewer after", page),
                 std::runtime_error);
    EXPECT_EQ(page.replies, std::vector<std::string>{Ack("good")});
    EXPECT_EQ(page.opened, (Opened{{"good", ""}}));
}

TEST_F(ViewerProtocolTest, ReplyThatFailsEndsTheMessage) {
    page.failReply = [](const std::string&) { throw std::runtime_error("client gone"); };
    EXPECT_THROW(protocol.OnWebSocketMessage("tarnwick_viewer a;tarnwick_viewer b", page),
                 std::runtime_error);
    EXPECT_EQ(page.opened, (Opened{{"a", ""}}));
}

}  // namespace
