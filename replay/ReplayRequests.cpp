#include "replay/ReplayRequests.h"

#include <system_error>
#include <utility>

#include "log/Log.h"
#include "ostrel/WidePath.h"
#include "replay/DownloadAddress.h"
#include "replay/ReplayCache.h"
#include "replay/ReplayId.h"
#include "replay/SharedFlag.h"

namespace tarnwick {

namespace fs = std::filesystem;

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

void ReplayRequests::DownloadAndPlayReplay(std::string id, std::string token) {
    const std::string trimmedId = TrimReplayId(id);
    // The request comes from a page, so the browser is in front: bring the game forward
    // whether the replay then comes from the cache, the network, or nowhere.
    if (ReadSharedFlag(*settings.activateGameOnDownload)) {
        settings.activateGameWindow();
    }
    if (!IsUsableReplayId(trimmedId)) {
        return;
    }
    // Everything that can fail on the id's bytes happens before anything is started.
    const std::string address = DownloadAddress(settings.siteHost(), trimmedId, token);
    const ReplayCachePaths cache = CachePathsFor(game->GetDataFolder(), trimmedId);
    const std::wstring cacheFile = standin::WidePath(cache.file);

    if (IsCachedReplay(cache.file)) {
        WriteLog("Replay for this id already downloaded. Using cached file");
        PostPlayReplay(lifeline, *game, cacheFile);
        return;
    }

    WriteLog("Attempting to download the replay with id {}", trimmedId);
    const std::wstring downloadFile = standin::WidePath(NewDownloadPath(cache.file));
    CurlRequest request;
    request.url = address;
    request.method = "POST";
    request.onProgress = [lifeline = lifeline](double total, double received, double, double) {
        lifeline->With([&](ReplayRequests& requests) { requests.overlay.ApplyReport(total, received); });
    };
    overlay.Restart();
    game->RegisterDrawable([lifeline = lifeline](CanvasWrapper canvas) {
        lifeline->With([&](ReplayRequests& requests) { requests.overlay.DrawProgressFrame(canvas); });
    });
    CreateCacheFolder(cache.folder);
    HttpWrapper::SendCurlRequest(
        request, downloadFile,
        [lifeline = lifeline, cacheFile](int status, const std::wstring& downloadedFile) {
            OnDownloadDone(lifeline, status, downloadedFile, cacheFile);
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

void ReplayRequests::OnDownloadDone(const SharedLifeline& lifeline, int status,
                                    const std::wstring& downloadedFile,
                                    const std::wstring& cacheFile) {
    const std::shared_ptr<GameWrapper> facade = LiveGameFacade(*lifeline);
    if (facade) {
        facade->UnregisterDrawables();
    }
    const fs::path downloaded = standin::PathFromWide(downloadedFile);
    std::error_code error;
    if (status == 200) {
        // The download went to a file of its own, so a transfer cut short never leaves a
        // partial file where a finished replay is expected. One rename publishes it.
        const fs::path cached = standin::PathFromWide(cacheFile);
        fs::rename(downloaded, cached, error);
        if (!error) {
            if (facade) {
                PostPlayReplay(lifeline, *facade, cacheFile);
            }
            return;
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
