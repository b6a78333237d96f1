#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "LoadedPlugin.h"
#include "LogConsole.h"
#include "RecordingHost.h"
#include "TestPicture.h"
#include "WsTestClient.h"

namespace {

const std::string kSetting = "tarnwick_replay_player_bring_to_frong";
const std::string kJoined = "Local websocket server: Joined";
const std::string kConnected = "Local websocket server: Client connected";

class PluginLoadTest : public ::testing::Test {
protected:
    RecordingHost host;
};

TEST_F(PluginLoadTest, LoadRegistersTheSettingBoundToTrueAndServesTheGivenPort) {
    WriteTestPicture(host.DataFolderPath() / "tarnwick" / "progress_bar.png", 400, 80);
    LoadedPlugin loaded;
    ASSERT_TRUE(loaded.Port().has_value());
    EXPECT_NE(*loaded.Port(), 0);

    const auto setting = host.Definition(kSetting);
    ASSERT_TRUE(setting.has_value());
    EXPECT_EQ(setting->defaultValue, "1");
    EXPECT_EQ(setting->description, "");
    EXPECT_TRUE(setting->searchable);
    EXPECT_FALSE(setting->hasMin);
    EXPECT_EQ(setting->min, 0.f);
    EXPECT_FALSE(setting->hasMax);
    EXPECT_EQ(setting->max, 0.f);
    EXPECT_TRUE(setting->saveToConfig);

    const auto bound = host.BoundFlags(kSetting);
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_TRUE(*bound[0]);
    host.SetCvar(kSetting, "0");
    EXPECT_FALSE(*bound[0]);

    const auto lines = host.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Local websocket server: Startin server thread");
    EXPECT_EQ(lines[1],
              "Local websocket server: Listening on " + std::to_string(*loaded.Port()) + ".");
}

TEST_F(PluginLoadTest, MissingPictureIsReportedWithItsPath) {
    LoadedPlugin loaded;
    const auto picture = host.DataFolderPath() / "tarnwick" / "progress_bar.png";
    const auto lines = host.Lines();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) {
                               return line.find(picture.string()) != std::string::npos;
                           }),
              lines.end());
}

TEST_F(PluginLoadTest, UnloadAloneKeepsServing) {
    LoadedPlugin loaded;
    loaded.Plugin().onUnload();
    WsTestClient client;
    ASSERT_TRUE(client.Connect(loaded.Uri()));
    client.Send("tarnwick_viewer available");
    EXPECT_EQ(client.NextMessage(), "true");
    EXPECT_TRUE(host.Definition(kSetting).has_value());
    EXPECT_EQ(host.CountLines(kJoined), 0u);
}

// A host that unloads the object (onUnload, and lets go of what it holds of the plugin) and
// loads it again, as a host that frees the library without deleteMe and loads it again gets the
// same object from getPlugin: one plugin goes on serving, and the setting follows the console
// variable again.
TEST_F(PluginLoadTest, LoadingAServingObjectAgainKeepsOnePluginServing) {
    auto loaded = std::make_unique<LoadedPlugin>();
    host.SetCvar(kSetting, "0");  // leave the desktop's windows alone
    WsTestClient client;
    ASSERT_TRUE(client.Connect(loaded->Uri()));
    // The server thread says so after the handshake, which the client may see first: the line
    // belongs before the lines cleared below, not among those of the second load.
    ASSERT_TRUE(host.WaitForLine(kConnected));
    const std::shared_ptr<bool> setting = host.BoundFlags(kSetting).at(0);

    loaded->Plugin().onUnload();
    host.DropPluginWork();
    host.ClearLines();
    loaded->Plugin().consoleManager = std::make_shared<CVarManagerWrapper>();
    loaded->Plugin().gameFacade = std::make_shared<GameWrapper>();
    loaded->Plugin().onLoad();

    EXPECT_EQ(host.Lines(), std::vector<std::string>{"Plugin loaded again while it serves: it "
                                                     "carries on, with this load's console and "
                                                     "settings"});
    client.Send("tarnwick_viewer available");
    EXPECT_EQ(client.NextMessage(), "true");
    WsTestClient another;
    ASSERT_TRUE(another.Connect(loaded->Uri()));
    another.Send("tarnwick_viewer abc tok");
    EXPECT_EQ(another.NextMessage(), "Attempting to download and open the replay with id abc");
    EXPECT_EQ(host.RequestCount(), 1u);
    // The boolean the requests read is bound again.
    EXPECT_EQ(host.BoundFlags(kSetting), std::vector<std::shared_ptr<bool>>{setting});
    host.SetCvar(kSetting, "1");
    EXPECT_TRUE(*setting);

    loaded.reset();
    EXPECT_EQ(host.CountLines(kJoined), 1u);
}

// The plugin goes in this order: the server stops (its clients closed), then the overlay is
// removed, then the game's handle is released; the setting's boolean stays with the binding.
TEST_F(PluginLoadTest, TeardownStopsTheServerFirstAndKeepsTheBoundSetting) {
    WriteTestPicture(host.DataFolderPath() / "tarnwick" / "progress_bar.png", 400, 80);
    auto loaded = std::make_unique<LoadedPlugin>();
    const std::weak_ptr<GameWrapper> game = loaded->Plugin().gameFacade;
    host.SetCvar(kSetting, "0");  // leave the desktop's windows alone
    WsTestClient client;
    ASSERT_TRUE(client.Connect(loaded->Uri()));
    client.Send("tarnwick_viewer abc tok");
    ASSERT_EQ(client.NextMessage(), "Attempting to download and open the replay with id abc");
    ASSERT_EQ(host.RequestCount(), 1u);

    loaded.reset();

    const auto journal = host.Journal();
    const std::size_t joined = IndexOf(journal, kJoined);
    ASSERT_NE(joined, std::string::npos);
    const auto removed = std::find(journal.begin() + static_cast<std::ptrdiff_t>(joined),
                                   journal.end(), "UnregisterDrawables");
    EXPECT_NE(removed, journal.end()) << "the overlay is removed after the server has stopped";
    EXPECT_EQ(host.DrawableCount(), 0u);
    EXPECT_TRUE(game.expired());
    const auto bound = host.BoundFlags(kSetting);
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0].use_count(), 2);  // the binding's share and this copy only
    const auto closed = client.WaitForClose();
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->code, 1001);
}

}  // namespace
