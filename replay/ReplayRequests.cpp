#include "replay/ReplayRequests.h"

#include <system_error>
#include <utility>

#include "log/Log.h"
#include "log/PrintableText.h"
#include "ostrel/WidePath.h"
#include "replay/DownloadAddress.h"
#include "replay/PartialDownload.h"
#include "replay/ReplayId.h"
#include "replay/SharedFlag.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// Puts a finished download where the replay belongs, or deletes it; returns whether the replay
// is there to be played. Any thread.
bool StoreDownload(int status, const fs::path& downloaded, const std::wstring& cacheFile) {
    std::error_code error;
    if (status == 200) {
        // The download went to a file of its own, so a transfer cut short never leaves a
        // partial file where a finished replay is expected. One rename publishes it.
        const fs::path cached = standin::PathFromWide(cacheFile);
        fs::rename(downloaded, cached, error);
        if (!error) {
            return true;
        }
        WriteLog("Error while storing the downloaded replay: {}",
                 fs::filesystem_error("rename", downloaded, cached, error).what());
    }
    fs::remove(downloaded, error);
    if (error) {
        WriteLog("Error while deleting bad file: {}",
                 fs::filesystem_error("remove", downloaded, error).what());
    }
    if (status != 200) {
        WriteLog("Error: response code not 200: (was {})", status);
    }
    return false;
}

}  // namespace

void ReplayRequests::Message::DownloadAndPlayReplay(const std::string& id,
                                                    const std::string& token) {
    const bool first = requestedIds.empty();
    const std::string trimmedId = TrimReplayId(id);
    if (!requestedIds.insert(trimmedId).second) {
        return;
    }
    requests.DownloadAndPlayReplay(trimmedId, token, first);
}

ReplayRequests::ReplayRequests(std::shared_ptr<GameWrapper> gameFacade, Settings requestSettings,
                               std::unique_ptr<ImageWrapper> progressBarImage)
    : game(std::move(gameFacade)),
      settings(std::move(requestSettings)),
      overlay(std::move(progressBarImage)),
      lifeline(std::make_shared<Lifeline<ReplayRequests>>(this)) {}

ReplayRequests::~ReplayRequests() {
    lifeline->Detach();
    try {
        game->UnregisterDrawables();
    } catch (const std::exception& error) {
        WriteLog("Could not remove the download overlay: {}", error.what());
    }
}

void ReplayRequests::DownloadAndPlayReplay(const std::string& trimmedId, const std::string& token,
                                           bool activateWindow) {
    // The request comes from a page, so the browser is in front: bring the game forward
    // whether the replay then comes from the cache, the network, or nowhere.
    if (activateWindow && ReadSharedFlag(*settings.activateGameOnDownload)) {
        settings.activateGameWindow();
    }
    if (!IsUsableReplayId(trimmedId)) {
        return;
    }
    const std::optional<ReplaySite> site = settings.site();
    if (!site) {
        WriteLog(
            "Not downloading the replay with id {}: the replay website's setting is not a host "
            "name or address with an optional port",
            PrintableText(trimmedId));
        return;
    }
    // Everything that can fail on the id's bytes happens before anything is started.
    const std::string address = DownloadAddress(*site, trimmedId, token);
    const ReplayCachePaths cache = CachePathsFor(game->GetDataFolder(), trimmedId);
    const std::wstring cacheFile = standin::WidePath(cache.file);

    // The folder first: with it missing, the file system answers "no such file" for a name it
    // would refuse as too long, and such an id would be downloaded in full and never stored.
    CreateCacheFolder(cache.folder);
    if (IsCachedReplay(cache.file)) {
        WriteLog("Replay for this id already downloaded. Using cached file");
        PostPlayReplay(lifeline, *game, cacheFile);
        return;
    }
    switch (running.TryStart(trimmedId)) {
        case RunningDownloads::Start::kJoined:
            WriteLog(
                "Replay with id {} is already being downloaded: this request joins that download",
                PrintableText(trimmedId));
            return;
        case RunningDownloads::Start::kRefused:
            WriteLog(
                "Not downloading the replay with id {}: {} downloads are running, the most at "
                "once",
                PrintableText(trimmedId), running.MaxDownloads());
            return;
        case RunningDownloads::Start::kStarted:
            break;
    }
    try {
        StartDownload(trimmedId, address, cache, cacheFile);
    } catch (...) {
        // Nothing runs, so a later request for the id must start the download again.
        running.Finish(trimmedId);
        throw;
    }
}

void ReplayRequests::StartDownload(const std::string& trimmedId, const std::string& address,
                                   const ReplayCachePaths& cache, const std::wstring& cacheFile) {
    WriteLog("Attempting to download the replay with id {}", PrintableText(trimmedId));
    CurlRequest request;
    request.url = address;
    request.method = "POST";
    request.onProgress = [lifeline = lifeline](double total, double received, double, double) {
        lifeline->With(
            [&](ReplayRequests& requests) { requests.overlay.ApplyReport(total, received); });
    };
    overlay.Restart();
    game->RegisterDrawable([lifeline = lifeline](CanvasWrapper canvas) {
        lifeline->With(
            [&](ReplayRequests& requests) { requests.overlay.DrawProgressFrame(canvas); });
    });
    if (!leftoversRemoved) {
        // Requests only arrive while this process serves the plugin's port, which one game at a
        // time can do, so no other game downloads into the folder now, and the downloads of
        // this process hold their files: what is left is the litter of a crash.
        RemoveLeftoverPartials(cache.folder);
        leftoversRemoved = true;
    }
    auto partial = std::make_shared<const PartialDownload>(cache.folder);
    HttpWrapper::SendCurlRequest(
        request, standin::WidePath(partial->Path()),
        [lifeline = lifeline, trimmedId, partial, cacheFile](int status, const std::wstring&) {
            // The file stored or deleted is the one named here, which is where the host wrote.
            OnDownloadDone(lifeline, trimmedId, status, partial->Path(), cacheFile);
        });
}

std::shared_ptr<GameWrapper> ReplayRequests::LiveGameFacade(Lifeline<ReplayRequests>& lifeline) {
    // Host operations are called on the copy, outside the lifeline: every frame holds the
    // lifeline while it draws, a host may wait for the frame in progress before it drops a
    // drawable, and loading a replay may take a while.
    std::shared_ptr<GameWrapper> facade;
    lifeline.With([&](ReplayRequests& requests) { facade = requests.game; });
    return facade;
}

void ReplayRequests::OnDownloadDone(const SharedLifeline& lifeline, const std::string& trimmedId,
                                    int status, const fs::path& downloadedFile,
                                    const std::wstring& cacheFile) {
    const std::shared_ptr<GameWrapper> facade = LiveGameFacade(*lifeline);
    if (facade) {
        facade->UnregisterDrawables();
    }
    if (StoreDownload(status, downloadedFile, cacheFile) && facade) {
        PostPlayReplay(lifeline, *facade, cacheFile);
    }
    // Only now: a request that came meanwhile either found the replay cached or joined this
    // download, whose play serves it too.
    lifeline->With([&](ReplayRequests& requests) { requests.running.Finish(trimmedId); });
}

void ReplayRequests::PostPlayReplay(const SharedLifeline& lifeline, GameWrapper& facade,
                                    std::wstring path) {
    facade.Execute([lifeline, path = std::move(path)](GameWrapper*) {
        if (const std::shared_ptr<GameWrapper> liveGame = LiveGameFacade(*lifeline)) {
            liveGame->PlayReplay(path);
        }
    });
}

}  // namespace tarnwick
