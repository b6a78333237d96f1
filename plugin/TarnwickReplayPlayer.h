#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "plugin/Lifeline.h"
#include "pluginsdk.h"
#include "server/WsServer.h"

// The plugin object the host creates through getPlugin: it serves the local WebSocket that the
// replay website talks to, downloads the replays it asks for and has the game play them.
class TarnwickReplayPlayer : public Ostrel::Plugin::OstrelPlugin,
                             public Ostrel::Plugin::PluginSettingsWindow {
public:
    TarnwickReplayPlayer();
    TarnwickReplayPlayer(const TarnwickReplayPlayer&) = delete;
    TarnwickReplayPlayer& operator=(const TarnwickReplayPlayer&) = delete;
    ~TarnwickReplayPlayer() override;

    void onLoad() override;

    void DrawSettingsPanel() override;
    std::string GetPanelTitle() override;
    void SetUiContext(std::uintptr_t context) override;

private:
    friend class TarnwickReplayPlayerProbe;  // tests look at the members through it

    void InitWsServer();
    void OnWebSocketMessage(WsServer::Endpoint* endpoint, const WsServer::ConnectionHandle& handle,
                            const WsServer::Message& message);
    void DownloadAndPlayReplay(std::string id, std::string token);
    void DrawProgressFrame(CanvasWrapper canvas);
    void DrawDownloadProgress(CanvasWrapper canvas, float progress);
    // Runs on an HTTP thread, possibly after this object is gone: it may still store or
    // delete the downloaded file, and only plays it while the plugin lives.
    static void OnDownloadDone(const std::shared_ptr<Lifeline<TarnwickReplayPlayer>>& lifeline,
                               int status, const std::wstring& downloadedFile,
                               const std::wstring& cacheFile);
    // Has the game thread play the file while the plugin lives.
    static void PostPlayReplay(const std::shared_ptr<Lifeline<TarnwickReplayPlayer>>& lifeline,
                               GameWrapper& game, std::wstring path);
    std::string ReplaySiteHost() const;

    // Set by onLoad before the server thread starts. The boolean is written by the host's
    // console-variable binding and the settings checkbox and read once per request on the
    // server thread; the binding dictates a plain bool, so the request path reads it with
    // ReadSharedFlag.
    std::shared_ptr<bool> activateGameOnDownload;
    // Never changed after construction; read on the server thread.
    const std::string commandKeyword = "tarnwick_viewer";
    // The replay website's host name setting; set by onLoad before the server thread starts,
    // read on the server thread for every request and every handshake.
    std::optional<CVarWrapper> replaySite;
    // Shared with every callback handed to the host; detached in the destructor once the
    // server has stopped.
    const std::shared_ptr<Lifeline<TarnwickReplayPlayer>> lifeline;
    WsServer wsServer;
    const std::uint16_t serverPort = 20452;
    // Written by the server thread (reset when a download starts) and by HTTP threads (progress
    // reports), read by the game thread every frame: one relaxed atomic, nothing else shared.
    std::atomic<float> downloadProgress{0.f};
    // Set by onLoad, read by the overlay on the game thread.
    std::unique_ptr<ImageWrapper> progressBarImage;
};
