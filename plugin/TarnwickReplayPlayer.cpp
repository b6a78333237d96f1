#include "plugin/TarnwickReplayPlayer.h"

#include <utility>

#include "log/Log.h"
#include "plugin/GameWindowActivation.h"
#include "plugin/LibraryAnchor.h"
#include "plugin/PageOfMessage.h"
#include "plugin/PluginSettings.h"

namespace {

using Ostrel::Plugin::OstrelPlugin;

// The one plugin object of this library, as the host sees it. Never destroyed, and the library
// is never unloaded once getPlugin has made an object (AnchorLibrary): a host that unloads the
// library, or ends the process, without deleteMe leaves the plugin as it is, serving, until the
// process ends. Destroying it then would run the server's stop from a static destructor, while
// the library's other statics (asio's error categories among them) are being destroyed in the
// linker's order, with no thread left to wait for on Windows, and under the loader's lock of a
// closing library on Linux.
std::shared_ptr<OstrelPlugin>& PluginHolder() {
    static std::shared_ptr<OstrelPlugin>* const holder = new std::shared_ptr<OstrelPlugin>();
    return *holder;
}

}  // namespace

extern "C" OSTREL_PLUGIN_EXPORT std::shared_ptr<OstrelPlugin>* getPlugin() {
    std::shared_ptr<OstrelPlugin>& holder = PluginHolder();
    if (!holder) {
        tarnwick::AnchorLibrary();
        // Made from the plugin's own class: OstrelPlugin has no virtual destructor.
        holder = std::make_shared<TarnwickReplayPlayer>();
    }
    return &holder;
}

extern "C" OSTREL_PLUGIN_EXPORT void deleteMe() {
    // Empty the holder before the share goes: the destruction may take a while (it waits for
    // the server to close its clients) and must not be reachable through the holder meanwhile.
    std::shared_ptr<OstrelPlugin> share = std::move(PluginHolder());
    share.reset();
}

extern "C" OSTREL_PLUGIN_EXPORT const Ostrel::Plugin::PluginInfo exports;
// One slot a line, as the host reads them.
// clang-format off
const Ostrel::Plugin::PluginInfo exports = {
    95,
    TARNWICK_MAIN_SOURCE_FILE,
    "TarnwickReplayPlayer",
    "TarnwickReplayPlayer",
    "1.2.0.224",
    1,
    &getPlugin,
    &deleteMe,
};
// clang-format on

TarnwickReplayPlayer::TarnwickReplayPlayer(std::uint16_t port) : serverPort(port) {}

TarnwickReplayPlayer::~TarnwickReplayPlayer() {
    // No more requests first: each may start a download and an overlay. The replay requests
    // go after this body, with the members.
    wsServer.Stop();
}

void TarnwickReplayPlayer::onLoad() {
    tarnwick::SetLogConsole(consoleManager);
    // One boolean for the object's life: the replay requests read the one they were given.
    if (!activateGameOnDownload) {
        activateGameOnDownload = std::make_shared<bool>(true);
    }
    // Bound again by every load: a host drops its bindings when it unloads a plugin.
    consoleManager
        ->registerCvar(tarnwick::kBringToFrontSetting, "1", "", true, false, 0.f, false, 0.f, true)
        .bindTo(activateGameOnDownload);
    replaySite.Load(*consoleManager, gameFacade);
    cacheLimit.Load(*consoleManager, gameFacade);
    if (serverStarted) {
        // The host unloaded this object without deleteMe and loads it again (a host that frees
        // the library without deleteMe gets the same object from getPlugin, since the library
        // stays). The server, its clients and the downloads carry on, with the game facade of
        // the first load: a second server would find the port taken, and the running one cannot
        // be replaced under its clients.
        tarnwick::WriteLog(
            "Plugin loaded again while it serves: it carries on, with this load's console and "
            "settings");
        return;
    }
    auto progressBarImage = std::make_unique<ImageWrapper>(
        gameFacade->GetDataFolder() / "tarnwick" / "progress_bar.png", false, false);
    replayRequests = std::make_unique<tarnwick::ReplayRequests>(
        gameFacade,
        tarnwick::ReplayRequests::Settings{
            activateGameOnDownload, [this] { return replaySite.Current(); },
            // A share of its own: a later load's host writes gameFacade while this runs.
            [game = gameFacade] { tarnwick::ActivateGameWindow(*game); }, cacheLimit.BytesReader()},
        std::move(progressBarImage));
    viewerProtocol = std::make_unique<tarnwick::ViewerProtocol>(commandKeyword);
    InitWsServer();
}

void TarnwickReplayPlayer::InitWsServer() {
    const std::uint16_t port = serverPort;
    // "Startin" is kept as it is: console users and scripts match this line.
    tarnwick::WriteLog("Local websocket server: Startin server thread");
    wsServer.RegisterMessageHandler(
        "UniqueKeyDoesntMatter",
        [this](std::string_view message, const tarnwick::WsServer::Reply& reply) {
            OnWebSocketMessage(message, reply);
        });
    wsServer.SetOriginPolicy([this](const std::string& origin) { return IsSiteOrigin(origin); });
    wsServer.Start(port);
    serverStarted = true;
}

void TarnwickReplayPlayer::OnWebSocketMessage(std::string_view message,
                                              const tarnwick::WsServer::Reply& reply) {
    // One message is one action of the user on the page: its requests go together.
    tarnwick::PageOfMessage page(
        reply, *replayRequests, [this](const std::string& origin) { return IsSiteOrigin(origin); });
    viewerProtocol->OnWebSocketMessage(message, page);
}

bool TarnwickReplayPlayer::IsSiteOrigin(const std::string& origin) const {
    const std::optional<tarnwick::ReplaySite> site = replaySite.Current();
    return site && tarnwick::IsReplaySiteOrigin(origin, *site);
}

std::optional<std::uint16_t> TarnwickReplayPlayer::WaitUntilListening(
    std::chrono::milliseconds timeout) {
    return wsServer.WaitUntilListening(timeout);
}
