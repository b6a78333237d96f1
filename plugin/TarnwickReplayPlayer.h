#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "plugin/CacheLimitSetting.h"
#include "plugin/CachePanel.h"
#include "plugin/ReplaySiteSetting.h"
#include "pluginsdk.h"
#include "replay/ReplayRequests.h"
#include "replay/ViewerProtocol.h"
#include "server/WsServer.h"

// The plugin object the host creates through getPlugin: it serves the local WebSocket that the
// replay website talks to, and hands the website's commands to the replay feature. It is the
// composition root: it owns the setting, the replay requests and the server, and tears them
// down server first, so that no request starts while the rest goes.
class TarnwickReplayPlayer : public Ostrel::Plugin::OstrelPlugin,
                             public Ostrel::Plugin::PluginSettingsWindow {
public:
    // The port the website's pages connect to.
    static constexpr std::uint16_t kPluginPort = 20452;

    // serverPort 0 serves any free port (WaitUntilListening tells which).
    explicit TarnwickReplayPlayer(std::uint16_t serverPort = kPluginPort);
    TarnwickReplayPlayer(const TarnwickReplayPlayer&) = delete;
    TarnwickReplayPlayer& operator=(const TarnwickReplayPlayer&) = delete;
    ~TarnwickReplayPlayer() override;

    void onLoad() override;

    void DrawSettingsPanel() override;
    std::string GetPanelTitle() override;
    void SetUiContext(std::uintptr_t context) override;

    // Waits until the server listens and returns its port; nothing when it failed to listen,
    // was stopped, or the time ran out first.
    std::optional<std::uint16_t> WaitUntilListening(std::chrono::milliseconds timeout);

private:
    void InitWsServer();
    void OnWebSocketMessage(std::string_view message, const tarnwick::WsServer::Reply& reply);
    // Whether a page of this origin is one of the replay website's. Server thread.
    bool IsSiteOrigin(const std::string& origin) const;

    // Made by the first onLoad, before the server thread starts, and kept: every load binds it
    // to the console variable again. The boolean is written by the host's console-variable
    // binding and the settings checkbox and read once per request on the server thread.
    std::shared_ptr<bool> activateGameOnDownload;
    // Never changed after construction; read on the server thread.
    const std::string commandKeyword = "tarnwick_viewer";
    // The replay website: loaded by every onLoad, read on the server thread for every request
    // and every handshake.
    tarnwick::ReplaySiteSetting replaySite;
    // How large the replay cache may grow: loaded by every onLoad, changed by the panel on the
    // game thread, read by the cache's own thread after each stored download.
    tarnwick::CacheLimitSetting cacheLimit;
    // Game thread only: what the panel's part for the cache remembers between frames.
    tarnwick::CachePanel cachePanel;
    // Made by onLoad before the server thread starts; used by the server thread. Declared
    // before the server, so that the server has stopped when they go.
    std::unique_ptr<tarnwick::ReplayRequests> replayRequests;
    std::unique_ptr<tarnwick::ViewerProtocol> viewerProtocol;
    tarnwick::WsServer wsServer;
    const std::uint16_t serverPort;
    // Game thread only: set once the server thread runs. A later onLoad keeps what it started.
    bool serverStarted = false;
};
