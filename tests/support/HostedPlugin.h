#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "WsTestClient.h"
#include "pluginsdk.h"

// The entry point of a plugin library, as the host finds it.
using GetPluginFunction = std::shared_ptr<Ostrel::Plugin::OstrelPlugin>* (*)();

// Loads the object that getPlugin holds as the host does: gives it the host's two handles, then
// calls onLoad. Returns it.
inline Ostrel::Plugin::OstrelPlugin& LoadAsTheHostDoes(GetPluginFunction getPlugin) {
    Ostrel::Plugin::OstrelPlugin& plugin = **getPlugin();
    plugin.consoleManager = std::make_shared<CVarManagerWrapper>();
    plugin.gameFacade = std::make_shared<GameWrapper>();
    plugin.onLoad();
    return plugin;
}

// Connects the client to the plugin's own port and has its probe answered, as a page begins.
inline void ConnectAndProbe(WsTestClient& client) {
    ASSERT_TRUE(client.Connect("ws://127.0.0.1:20452/"));
    client.Send("tarnwick_viewer available");
    ASSERT_EQ(client.NextMessage(), "true");
}
