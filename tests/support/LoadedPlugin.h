#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "RecordingHost.h"
#include "plugin/TarnwickReplayPlayer.h"

// A plugin object of the test's own, handed the host's handles and loaded as the host does,
// serving a free port so that tests can run side by side. Dropping it is the plugin's last share
// going, as in deleteMe. The RecordingHost must be installed first.
class LoadedPlugin {
public:
    LoadedPlugin() : plugin(std::make_shared<TarnwickReplayPlayer>(0)) {
        plugin->consoleManager = std::make_shared<CVarManagerWrapper>();
        plugin->gameFacade = std::make_shared<GameWrapper>();
        plugin->onLoad();
        port = plugin->WaitUntilListening(std::chrono::seconds(10));
    }
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    TarnwickReplayPlayer& Plugin() const { return *plugin; }
    std::shared_ptr<TarnwickReplayPlayer>& Share() { return plugin; }
    // The port the plugin listens on; nothing if it failed to.
    std::optional<std::uint16_t> Port() const { return port; }
    std::string Uri(const std::string& address = "127.0.0.1") const {
        return "ws://" + address + ":" + std::to_string(port.value_or(0)) + "/";
    }

private:
    std::shared_ptr<TarnwickReplayPlayer> plugin;
    std::optional<std::uint16_t> port;
};
