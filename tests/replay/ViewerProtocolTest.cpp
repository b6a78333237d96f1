#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LoadedPlugin.h"
#include "RecordingHost.h"
#include "WsTestClient.h"

namespace {

using namespace std::chrono_literals;

std::string Ack(const std::string& id) { return "Attempting to download and open the replay with id " + id; }

class ViewerProtocolTest : public ::testing::Test {
protected:
    ViewerProtocolTest() {
        EXPECT_TRUE(loaded.WaitUntilListening());
        EXPECT_TRUE(client.Connect(kPluginUri));
    }

    // The replies to one message: everything that arrives before the answer to a marker sent
    // right after it (messages are handled and answered in order). The marker is an id that
    // is acknowledged but starts nothing.
    std::vector<std::string> RepliesTo(const std::string& message) {
        client.SendBinary(message);  // the frame kind does not matter, and binary takes any bytes
        client.Send("tarnwick_viewer end/marker");
        std::vector<std::string> replies;
        for (auto reply = client.NextMessage(); reply && *reply != Ack("end/marker"); reply = client.NextMessage()) {
            replies.push_back(*reply);
        }
        return replies;
    }
    std::vector<std::string> RequestedUrls() const {
        std::vector<std::string> urls;
        for (std::size_t i = 0; i < host.RequestCount(); ++i) {
            urls.push_back(host.Request(i).url);
        }
        return urls;
    }

    RecordingHost host;
    LoadedPlugin loaded{host};
    WsTestClient client;
};

TEST_F(ViewerProtocolTest, ProbeIsAnsweredTrue) {
    client.Send("tarnwick_viewer available");
    EXPECT_EQ(client.NextMessage(), "true");
    EXPECT_EQ(client.NonTextFrames(), 0);
}

TEST_F(ViewerProtocolTest, RowsAreAnsweredInOrder) {
    struct Case {
        std::string message;
        std::vector<std::string> replies;
        std::vector<std::string> ids;  // downloads started, in order
    };
    const Case cases[] = {
        {"tarnwick_viewer available;tarnwick_viewer abc tok", {"true"}, {}},
        {"tarnwick_viewer abc tok;tarnwick_viewer available", {Ack("abc"), "true"}, {"abc?token=tok"}},
        {"tarnwick_viewer a t1;tarnwick_viewer b t2", {Ack("a"), Ack("b")}, {"a?token=t1", "b?token=t2"}},
        {"tarnwick_viewer abc", {Ack("abc")}, {"abc?token="}},
        {"tarnwick_viewer abc tok extra words", {Ack("abc")}, {"abc?token=tok"}},
        {"TARNWICK_VIEWER available", {}, {}},
        {"tarnwick_viewer Available", {Ack("Available")}, {"Available?token="}},
        {"tarnwick_viewer available\n", {Ack("available\n")}, {"available?token="}},
        {"tarnwick_viewer", {}, {}},
        {"", {}, {}},
        {"other abc tok", {}, {}},
        {"\"tarnwick_viewer\" 'x y' \"a b\"", {Ack("x y")}, {"x%20y?token=a%20b"}},
        {"tarnwick_viewer ''", {Ack("")}, {"?token="}},
        {"tarnwick_viewer a/b tok", {Ack("a/b")}, {}},  // refused, yet acknowledged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.message));
        const std::size_t before = host.RequestCount();
        EXPECT_EQ(RepliesTo(c.message), c.replies);
        std::vector<std::string> started;
        for (std::size_t i = before; i < host.RequestCount(); ++i) {
            started.push_back(host.Request(i).url.substr(std::string("https://tarnwick.com/dl/replay/").size()));
        }
        EXPECT_EQ(started, c.ids);
    }
}

// What the failure of an id that is not UTF-8 says: the conversion to a wide path says so here;
// on Windows the C++ library converts the id as it makes the path, in words of its own.
#if defined(_WIN32)
const std::string kNotUtf8 = "Cannot convert character sequence";
#else
const std::string kNotUtf8 = "UTF-8";
#endif

TEST_F(ViewerProtocolTest, RowThatFailsIsLoggedAndTheConnectionKeepsWorking) {
    // An id that is not UTF-8 can be neither a file name here nor the text of a reply.
    EXPECT_TRUE(RepliesTo("tarnwick_viewer \xff\xfe tok;tarnwick_viewer after").empty());
    // A cache folder that cannot be created.
    std::filesystem::create_directories(host.DataFolderPath() / "tarnwick");
    std::ofstream(host.DataFolderPath() / "tarnwick" / "dl") << "not a folder";
    EXPECT_TRUE(RepliesTo("tarnwick_viewer abc tok").empty());

    const auto lines = host.Lines();
    const auto mentions = [&](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_EQ(mentions(kNotUtf8), 1);
    EXPECT_EQ(mentions("create_directories"), 1);
    EXPECT_EQ(host.RequestCount(), 0u);  // the rows after a failing one are not visited

    WsTestClient another;
    ASSERT_TRUE(another.Connect(kPluginUri));
    another.Send("tarnwick_viewer available");
    EXPECT_EQ(another.NextMessage(), "true");
}

TEST_F(ViewerProtocolTest, PagesOfTheReplaySiteMayConnectAndTheSettingMovesIt) {
    WsTestClient page;
    EXPECT_TRUE(page.Connect(kPluginUri, "https://tarnwick.com"));
    host.SetCvar("tarnwick_replay_player_site", "localhost:8443");
    WsTestClient oldSite;
    EXPECT_FALSE(oldSite.Connect(kPluginUri, "https://tarnwick.com"));
    EXPECT_EQ(oldSite.HandshakeStatus(), 403);
    WsTestClient newSite;
    EXPECT_TRUE(newSite.Connect(kPluginUri, "https://localhost:8443"));
}

}  // namespace
