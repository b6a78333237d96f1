// The loaded plugin as the website's pages meet it: over a real WebSocket on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LoadedPlugin.h"
#include "RecordingHost.h"
#include "ShownOnScreen.h"
#include "TestPicture.h"
#include "WsTestClient.h"

namespace {

class PluginServingTest : public ::testing::Test {
protected:
    PluginServingTest() {
        WriteTestPicture(host.DataFolderPath() / "tarnwick" / "progress_bar.png", 400, 80);
        loaded = std::make_unique<LoadedPlugin>();
        host.SetCvar("tarnwick_replay_player_bring_to_frong", "0");  // leave the desktop alone
    }

    RecordingHost host;
    std::unique_ptr<LoadedPlugin> loaded;
};

TEST_F(PluginServingTest, ProbeIsAnsweredOverBothLoopbackFamilies) {
    for (const std::string address : {"127.0.0.1", "[::1]"}) {
        SCOPED_TRACE(address);
        WsTestClient client;
        ASSERT_TRUE(client.Connect(loaded->Uri(address)));
        client.Send("tarnwick_viewer available");
        EXPECT_EQ(client.NextMessage(), "true");
        EXPECT_EQ(client.NonTextFrames(), 0);
    }
}

TEST_F(PluginServingTest, RequestDownloadsWithTheProgressBarOfTheDataFolder) {
    WsTestClient client;
    ASSERT_TRUE(client.Connect(loaded->Uri()));
    client.Send("tarnwick_viewer abc tok");
    EXPECT_EQ(client.NextMessage(), "Attempting to download and open the replay with id abc");
    ASSERT_EQ(host.RequestCount(), 1u);
    EXPECT_EQ(host.Request(0).url, "https://tarnwick.com/dl/replay/abc?token=tok");

    host.ReportProgress(0, 1000, 250);
    const RecordingCanvas canvas = host.PumpGameThread();
    EXPECT_EQ(ReadScreen(canvas).fills, std::vector<float>{100.f});
    // The empty bar, at the width of the picture from {data}/tarnwick/progress_bar.png.
    const std::vector<CanvasCall> tiles = canvas.CallsNamed("DrawTile");
    EXPECT_NE(std::find_if(tiles.begin(), tiles.end(),
                           [](const CanvasCall& tile) { return tile.numbers[0] == 400.f; }),
              tiles.end());
}

TEST_F(PluginServingTest, RowThatFailsIsLoggedAndTheConnectionKeepsWorking) {
    WsTestClient client;
    ASSERT_TRUE(client.Connect(loaded->Uri()));
    // An id that is not UTF-8 can be neither a file name nor the text of a reply: it is refused,
    // and its reply cannot be sent. The frame is binary, which takes any bytes and is read all
    // the same.
    client.SendBinary("tarnwick_viewer \xff\xfe tok;tarnwick_viewer after");
    // A cache folder that cannot be created: the request is refused, and answered.
    std::filesystem::create_directories(host.DataFolderPath() / "tarnwick");
    std::ofstream(host.DataFolderPath() / "tarnwick" / "dl") << "not a folder";
    client.Send("tarnwick_viewer abc tok");
    client.Send("tarnwick_viewer available");
    // Messages are handled in order: the one whose reply could not be sent got none.
    EXPECT_EQ(client.NextMessage(), "Attempting to download and open the replay with id abc");
    EXPECT_EQ(client.NextMessage(), "true");

    const auto lines = host.Lines();
    const auto mentions = [&](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    };
    EXPECT_EQ(mentions("not a valid replay id"), 1);
    EXPECT_GE(mentions("A payload contained invalid data"),
              1);  // the reply's, in the library's words
    EXPECT_EQ(mentions("create_directories"), 1);
    EXPECT_EQ(host.RequestCount(), 0u);  // the rows after a failing one are not visited

    WsTestClient another;
    ASSERT_TRUE(another.Connect(loaded->Uri()));
    another.Send("tarnwick_viewer available");
    EXPECT_EQ(another.NextMessage(), "true");
}

// The setting is a console variable, which the host lets the plugin read on the game thread
// only (the recording host writes a line for any other): handshakes and requests on the server
// thread use what the game thread read, and a change takes effect from the next frame on.
TEST_F(PluginServingTest, PagesOfTheReplaySiteMayConnectAndTheSettingMovesIt) {
    WsTestClient page;
    EXPECT_TRUE(page.Connect(loaded->Uri(), "https://tarnwick.com"));
    host.SetCvar("tarnwick_replay_player_site", "localhost:8443");
    host.PumpGameThread();
    EXPECT_TRUE(host.WaitForLine("Replay website changed to localhost:8443"));
    WsTestClient oldSite;
    EXPECT_FALSE(oldSite.Connect(loaded->Uri(), "https://tarnwick.com"));
    EXPECT_EQ(oldSite.HandshakeStatus(), 403);
    WsTestClient newSite;
    ASSERT_TRUE(newSite.Connect(loaded->Uri(), "https://localhost:8443"));
    newSite.Send("tarnwick_viewer abc tok");
    EXPECT_EQ(newSite.NextMessage(), "Attempting to download and open the replay with id abc");
    ASSERT_EQ(host.RequestCount(), 1u);
    EXPECT_EQ(host.Request(0).url, "https://localhost:8443/dl/replay/abc?token=tok");

    // Read again every frame, and only when it changed is it said.
    host.PumpGameThread();
    EXPECT_EQ(host.CountLines("Replay website changed to localhost:8443"), 1u);
    const auto lines = host.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("outside the game thread") != std::string::npos;
                            }),
              0)
        << "a host operation of the game thread was called on another";
}

// A setting that is not a host name or address with an optional port names no site: nothing is
// downloaded, no page may connect, and the console says why, with the value as it can be shown.
TEST_F(PluginServingTest, ASiteSettingThatIsNotASiteSendsNothingAndAdmitsNoPage) {
    const std::string kSite = "tarnwick_replay_player_site";
    struct Case {
        std::string value;
        std::string shown;
        std::string pageOrigin;  // of a page that the value would have let in
    };
    const Case cases[] = {
        {"x@127.0.0.1:1", "x@127.0.0.1:1", "https://x@127.0.0.1:1"},
        {"127.0.0.1:1/p", "127.0.0.1:1/p", "https://127.0.0.1:1/p"},
        {"127.0.0.1:1?q", "127.0.0.1:1?q", "https://127.0.0.1:1?q"},
        {"tarnwick.com.", "tarnwick.com.", "https://tarnwick.com."},
        {"tarnwick.com\x1B]0;x\x07", "tarnwick.com\\x1B]0;x\\x07", "https://tarnwick.com"},
        {"", "", "https://tarnwick.com"},
    };
    WsTestClient local;  // a local program: no Origin, so the site does not matter to it
    ASSERT_TRUE(local.Connect(loaded->Uri()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        host.ClearLines();
        host.SetCvar(kSite, c.value);
        host.PumpGameThread();
        EXPECT_TRUE(
            host.WaitForLine("The setting tarnwick_replay_player_site is not a host name "
                             "or address with an optional port, so no replay is "
                             "downloaded and no page may connect until it is: \"" +
                             c.shown + "\""));
        WsTestClient page;
        EXPECT_FALSE(page.Connect(loaded->Uri(), c.pageOrigin));
        EXPECT_EQ(page.HandshakeStatus(), 403);
        local.Send("tarnwick_viewer abc tok");
        EXPECT_EQ(local.NextMessage(), "Attempting to download and open the replay with id abc");
        EXPECT_EQ(host.CountLines("Not downloading the replay with id abc: the replay website's "
                                  "setting is not a host name or address with an optional port"),
                  1u);
        EXPECT_EQ(host.RequestCount(), 0u);
    }

    host.SetCvar(kSite, "127.0.0.1:1");
    host.PumpGameThread();
    EXPECT_TRUE(host.WaitForLine("Replay website changed to 127.0.0.1:1"));
    local.Send("tarnwick_viewer abc tok");
    EXPECT_EQ(local.NextMessage(), "Attempting to download and open the replay with id abc");
    ASSERT_EQ(host.RequestCount(), 1u);
    EXPECT_EQ(host.Request(0).url, "https://127.0.0.1:1/dl/replay/abc?token=tok");
}

// A host that runs queued work at once runs each read of the setting inside the one before: the
// reads stop after the first, with one line, instead of overflowing the stack.
TEST(PluginSiteSettingTest, AHostThatRunsQueuedWorkAtOnceGetsTheSettingOfTheLoad) {
    RecordingHost host;
    host.RunActionsAtOnce(true);
    LoadedPlugin loaded;
    EXPECT_EQ(host.CountLines("The host runs work for the game thread at once instead of on a "
                              "later frame, so changes of the setting "
                              "tarnwick_replay_player_site take effect with the next load"),
              1u);
    WsTestClient page;
    EXPECT_TRUE(page.Connect(loaded.Uri(), "https://tarnwick.com"));
}

}  // namespace
