#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LoadedPlugin.h"
#include "PluginProbe.h"
#include "RecordingHost.h"
#include "TestPicture.h"
#include "WsTestClient.h"

namespace {

const std::string kJoined = "Local websocket server: Joined";

TEST(PluginHolderTest, GetPluginCreatesOneObjectUntilDeleteMe) {
    RecordingHost host;
    std::shared_ptr<Ostrel::Plugin::OstrelPlugin>* first = getPlugin();
    Ostrel::Plugin::OstrelPlugin* object = first->get();
    EXPECT_EQ(getPlugin(), first);
    EXPECT_EQ(first->get(), object);
    EXPECT_EQ(first->use_count(), 1);

    deleteMe();
    EXPECT_EQ(*first, nullptr);
    deleteMe();  // an empty holder: nothing happens

    std::shared_ptr<Ostrel::Plugin::OstrelPlugin>* again = getPlugin();
    EXPECT_EQ(again, first);  // the same holder, a fresh object in it
    const auto& fresh = static_cast<const TarnwickReplayPlayer&>(**again);
    EXPECT_EQ(TarnwickReplayPlayerProbe::CommandKeyword(fresh), "tarnwick_viewer");
    EXPECT_EQ(TarnwickReplayPlayerProbe::ServerPort(fresh), 20452);
    EXPECT_EQ(TarnwickReplayPlayerProbe::DownloadProgress(fresh), 0.f);
    EXPECT_EQ(TarnwickReplayPlayerProbe::ActivateGameOnDownload(fresh), nullptr);
    EXPECT_EQ(TarnwickReplayPlayerProbe::ProgressBarImage(fresh), nullptr);
    deleteMe();
    EXPECT_TRUE(host.Lines().empty());  // never loaded: no server, nothing to stop
}

class PluginLoadTest : public ::testing::Test {
protected:
    RecordingHost host;
};

TEST_F(PluginLoadTest, LoadRegistersTheSettingAndServesThePluginPort) {
    WriteTestPicture(host.DataFolderPath() / "tarnwick" / "progress_bar.png", 400, 80);
    LoadedPlugin loaded(host);
    ASSERT_TRUE(loaded.WaitUntilListening());

    const auto setting = host.Definition("tarnwick_replay_player_bring_to_frong");
    ASSERT_TRUE(setting.has_value());
    EXPECT_EQ(setting->defaultValue, "1");
    EXPECT_EQ(setting->description, "");
    EXPECT_TRUE(setting->searchable);
    EXPECT_FALSE(setting->hasMin);
    EXPECT_EQ(setting->min, 0.f);
    EXPECT_FALSE(setting->hasMax);
    EXPECT_EQ(setting->max, 0.f);
    EXPECT_TRUE(setting->saveToConfig);

    const auto& activate = TarnwickReplayPlayerProbe::ActivateGameOnDownload(loaded.Plugin());
    ASSERT_NE(activate, nullptr);
    EXPECT_TRUE(*activate);
    host.SetCvar("tarnwick_replay_player_bring_to_frong", "0");
    EXPECT_FALSE(*activate);  // bound: the variable reaches the plugin's boolean

    // The picture comes from {data folder}/tarnwick/progress_bar.png.
    const Vector2F size = TarnwickReplayPlayerProbe::ProgressBarImage(loaded.Plugin())->GetSizeF();
    EXPECT_EQ(size.X, 400.f);
    EXPECT_EQ(size.Y, 80.f);

    const auto lines = host.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Local websocket server: Startin server thread");
    EXPECT_EQ(lines[1], kListeningOnPluginPort);
}

TEST_F(PluginLoadTest, MissingPictureIsReportedWithItsPath) {
    LoadedPlugin loaded(host);
    ASSERT_TRUE(loaded.WaitUntilListening());
    const auto picture = host.DataFolderPath() / "tarnwick" / "progress_bar.png";
    const auto lines = host.Lines();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) {
                               return line.find(picture.string()) != std::string::npos;
                           }),
              lines.end());
}

TEST_F(PluginLoadTest, UnloadAloneKeepsServingUntilDeleteMe) {
    LoadedPlugin loaded(host);
    ASSERT_TRUE(loaded.WaitUntilListening());
    loaded.Plugin().onUnload();
    WsTestClient client;
    ASSERT_TRUE(client.Connect(kPluginUri));
    client.Send("tarnwick_viewer available");
    EXPECT_EQ(client.NextMessage(), "true");
    EXPECT_TRUE(host.Definition("tarnwick_replay_player_bring_to_frong").has_value());
    EXPECT_EQ(host.CountLines(kJoined), 0u);
}

TEST_F(PluginLoadTest, HostShareKeepsTheServerUntilItIsDropped) {
    std::shared_ptr<Ostrel::Plugin::OstrelPlugin> hostShare;
    WsTestClient client;
    {
        LoadedPlugin loaded(host);
        ASSERT_TRUE(loaded.WaitUntilListening());
        hostShare = *getPlugin();
        ASSERT_TRUE(client.Connect(kPluginUri));
    }  // deleteMe: the holder is empty now, the host's share remains
    EXPECT_EQ(hostShare.use_count(), 1);
    client.Send("tarnwick_viewer available");
    EXPECT_EQ(client.NextMessage(), "true");
    EXPECT_EQ(host.CountLines(kJoined), 0u);

    hostShare.reset();
    EXPECT_EQ(host.CountLines(kJoined), 1u);
    const auto closed = client.WaitForClose();
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->code, 1001);
}

}  // namespace
