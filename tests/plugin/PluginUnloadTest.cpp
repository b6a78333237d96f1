// A host that closes the plugin's library without deleteMe: here the plugin stops as its
// library goes, and what it says while it stops must reach the console.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "HostedPlugin.h"
#include "RecordingHost.h"
#include "SharedLibrary.h"
#include "WsTestClient.h"
#include "pluginsdk.h"

namespace {

// The stop's lines are written by the library's static destructors, while the library's other
// statics are being destroyed too: the console they go to must still be there, whatever the
// order of the library's parts. Here the library's log holds the only handle of the console, so
// a console handle destroyed too early is read after its object was freed (the address
// sanitizer says so; elsewhere it may go unnoticed or corrupt the heap).
TEST(PluginUnloadTest, ClosingTheLibraryWithoutDeleteMeStopsTheServerWithItsLines) {
    // Made before the library and so gone after it: the library writes to it while it closes.
    RecordingHost host;
    SharedLibrary library(TARNWICK_PLUGIN_LIBRARY);
    ASSERT_TRUE(library.IsLoaded()) << library.Error();
    const auto getPlugin = reinterpret_cast<GetPluginFunction>(library.Symbol("getPlugin"));
    ASSERT_NE(getPlugin, nullptr);
    Ostrel::Plugin::OstrelPlugin& plugin = LoadAsTheHostDoes(getPlugin);
    ASSERT_TRUE(host.WaitForLine("Local websocket server: Listening on 20452."));
    WsTestClient client;
    ASSERT_NO_FATAL_FAILURE(ConnectAndProbe(client));

    // A host that keeps no console handle of its own once the plugin is loaded.
    plugin.consoleManager.reset();
    host.DropPluginWork();
    ASSERT_TRUE(library.Close()) << library.Error();

    EXPECT_EQ(host.CountLines("Local websocket server: Closing a client connection"), 1u);
    EXPECT_EQ(host.CountLines("Local websocket server: Joined"), 1u);
    const auto closed = client.WaitForClose();
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->code, 1001);
}

}  // namespace
