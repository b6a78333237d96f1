#pragma once

#include <functional>
#include <memory>
#include <string>

#include "pluginsdk.h"
#include "replay/DownloadProgressOverlay.h"
#include "replay/Lifeline.h"

namespace tarnwick {

// Turns replay requests into replays playing in the game: takes the file from the cache or
// downloads it through the host's HTTP client with the progress bar on screen, brings the game
// window forward when the user wants that, and has the game thread play the file.
class ReplayRequests {
public:
    struct Settings {
        // Whether the game window comes to the front with each request. A plain bool shared with
        // the host's console-variable binding and the settings checkbox.
        std::shared_ptr<bool> activateGameOnDownload;
        // Host name (and port) of the replay website; asked once per download. Callable from
        // the server thread.
        std::function<std::string()> siteHost;
        // Brings the game window to the front; called on the server thread.
        std::function<void()> activateGameWindow;
    };

    ReplayRequests(std::shared_ptr<GameWrapper> gameFacade, Settings requestSettings,
                   std::unique_ptr<ImageWrapper> progressBarImage);
    ReplayRequests(const ReplayRequests&) = delete;
    ReplayRequests& operator=(const ReplayRequests&) = delete;
    // From here on no callback the host still holds reaches this object, and the overlay goes.
    ~ReplayRequests();

    // One request: returns once the download is handed to the host, the cached file is handed
    // to the game thread, or the id is refused. Raises a filesystem_error ("exists",
    // "file_size", "create_directories") when the cache cannot be used. Server thread only.
    void DownloadAndPlayReplay(std::string id, std::string token);

    // The overlay's drawable draws this; tests and the host look at it.
    DownloadProgressOverlay& Overlay() { return overlay; }

private:
    using SharedLifeline = std::shared_ptr<Lifeline<ReplayRequests>>;

    // Runs on an HTTP thread, possibly after this object is gone: it may still store or
    // delete the downloaded file, and only plays it while the requests live.
    static void OnDownloadDone(const SharedLifeline& lifeline, int status,
                               const std::wstring& downloadedFile, const std::wstring& cacheFile);
    // Has the game thread play the file while the requests live.
    static void PostPlayReplay(const SharedLifeline& lifeline, GameWrapper& facade,
                               std::wstring path);
    static std::shared_ptr<GameWrapper> LiveGameFacade(Lifeline<ReplayRequests>& lifeline);

    // Set at construction, never replaced: the host's facade is callable from any thread.
    const std::shared_ptr<GameWrapper> game;
    // Set at construction; the boolean inside is read once per request on the server thread.
    const Settings settings;
    DownloadProgressOverlay overlay;
    // Shared with every callback handed to the host; detached first thing in the destructor.
    const SharedLifeline lifeline;
};

}  // namespace tarnwick
