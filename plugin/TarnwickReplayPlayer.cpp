#include "plugin/TarnwickReplayPlayer.h"

#include <exception>
#include <utility>

#include "plugin/Log.h"
#include "plugin/PluginSettings.h"

namespace {

using Ostrel::Plugin::OstrelPlugin;

// The one plugin object of this library, as the host sees it.
std::shared_ptr<OstrelPlugin> pluginHolder;

}  // namespace

extern "C" OSTREL_PLUGIN_EXPORT std::shared_ptr<OstrelPlugin>* getPlugin() {
    if (!pluginHolder) {
        // Made from the plugin's own class: OstrelPlugin has no virtual destructor.
        pluginHolder = std::make_shared<TarnwickReplayPlayer>();
    }
    return &pluginHolder;
}

extern "C" OSTREL_PLUGIN_EXPORT void deleteMe() {
    // Empty the holder before the share goes: the destruction may take a while (it waits for
    // the server to close its clients) and must not be reachable through the holder meanwhile.
    std::shared_ptr<OstrelPlugin> share = std::move(pluginHolder);
    share.reset();
}

extern "C" OSTREL_PLUGIN_EXPORT const Ostrel::Plugin::PluginInfo exports;
const Ostrel::Plugin::PluginInfo exports = {
    95, __FILE__, "TarnwickReplayPlayer", "TarnwickReplayPlayer", "1.2.0.224", 1, &getPlugin,
    &deleteMe,
};

TarnwickReplayPlayer::TarnwickReplayPlayer()
    : lifeline(std::make_shared<Lifeline<TarnwickReplayPlayer>>(this)) {}

TarnwickReplayPlayer::~TarnwickReplayPlayer() {
    // First no more requests (each may start a download and an overlay), then no callback
    // the host still holds may reach this object, and the overlay goes with the plugin.
    wsServer.Stop();
    lifeline->Detach();
    if (gameFacade) {
        try {
            gameFacade->UnregisterDrawables();
        } catch (const std::exception& error) {
            WriteLog("Could not remove the download overlay: {}", error.what());
        }
    }
}

void TarnwickReplayPlayer::onLoad() {
    SetLogConsole(consoleManager);
    activateGameOnDownload = std::make_shared<bool>(true);
    consoleManager
        ->registerCvar(kBringToFrontSetting, "1", "", true, false, 0.f, false, 0.f, true)
        .bindTo(activateGameOnDownload);
    replaySite = consoleManager->registerCvar(kReplaySiteSetting, kDefaultReplaySite,
                                              "Host name of the replay website", true, false,
                                              0.f, false, 0.f, true);
    progressBarImage = std::make_unique<ImageWrapper>(
        gameFacade->GetDataFolder() / "tarnwick" / "progress_bar.png", false, false);
    InitWsServer();
}

void TarnwickReplayPlayer::InitWsServer() {
    const std::uint16_t port = serverPort;
    WriteLog("Local websocket server: Startin server thread");
    wsServer.RegisterMessageHandler(
        "UniqueKeyDoesntMatter",
        [this](WsServer::Endpoint* endpoint, const WsServer::ConnectionHandle& handle,
               const WsServer::Message& message) { OnWebSocketMessage(endpoint, handle, message); });
    wsServer.SetOriginPolicy(
        [this](const std::string& origin) { return IsReplaySiteOrigin(origin, ReplaySiteHost()); });
    wsServer.Start(port);
}

std::string TarnwickReplayPlayer::ReplaySiteHost() const { return replaySite->getStringValue(); }
