// The entry points as the host uses them: the one plugin object of the library, on the
// plugin's real port.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "HostedPlugin.h"
#include "RecordingHost.h"
#include "TestPicture.h"
#include "WsTestClient.h"
#include "plugin/TarnwickReplayPlayer.h"

extern "C" std::shared_ptr<Ostrel::Plugin::OstrelPlugin>* getPlugin();
extern "C" void deleteMe();

namespace {

using namespace std::chrono_literals;

const std::string kJoined = "Local websocket server: Joined";
const std::string kPluginUri = "ws://127.0.0.1:20452/";

// Loads the object in the holder as the host does.
TarnwickReplayPlayer& LoadHeldPlugin() {
    return static_cast<TarnwickReplayPlayer&>(LoadAsTheHostDoes(&getPlugin));
}

TEST(PluginEntryTest, GetPluginCreatesOneObjectUntilDeleteMe) {
    RecordingHost host;
    std::shared_ptr<Ostrel::Plugin::OstrelPlugin>* first = getPlugin();
    Ostrel::Plugin::OstrelPlugin* object = first->get();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(getPlugin(), first);
    EXPECT_EQ(first->get(), object);
    EXPECT_EQ(first->use_count(), 1);

    deleteMe();
    EXPECT_EQ(*first, nullptr);
    deleteMe();  // an empty holder: nothing happens

    std::shared_ptr<Ostrel::Plugin::OstrelPlugin>* again = getPlugin();
    EXPECT_EQ(again, first);  // the same holder, a fresh object in it
    EXPECT_NE(again->get(), nullptr);
    deleteMe();
    EXPECT_TRUE(host.Lines().empty());  // never loaded: no server, nothing to stop
}

TEST(PluginEntryTest, LoadedPluginServesThePluginPortUntilDeleteMe) {
    RecordingHost host;
    WriteTestPicture(host.DataFolderPath() / "tarnwick" / "progress_bar.png", 400, 80);
    TarnwickReplayPlayer& plugin = LoadHeldPlugin();
    EXPECT_EQ(plugin.WaitUntilListening(10s), 20452);
    const auto lines = host.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Local websocket server: Startin server thread");
    EXPECT_EQ(lines[1], "Local websocket server: Listening on 20452.");

    WsTestClient client;
    ASSERT_TRUE(client.Connect(kPluginUri));
    client.Send("tarnwick_viewer available");
    EXPECT_EQ(client.NextMessage(), "true");
    deleteMe();
    EXPECT_EQ(host.CountLines(kJoined), 1u);
    const auto closed = client.WaitForClose();
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->code, 1001);
}

TEST(PluginEntryTest, HostShareKeepsTheServerUntilItIsDropped) {
    RecordingHost host;
    // The server thread may not listen yet when onLoad returns.
    EXPECT_EQ(LoadHeldPlugin().WaitUntilListening(10s), 20452);
    std::shared_ptr<Ostrel::Plugin::OstrelPlugin> hostShare = *getPlugin();
    WsTestClient client;
    ASSERT_TRUE(client.Connect(kPluginUri));
    deleteMe();  // the holder is empty now, the host's share remains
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
