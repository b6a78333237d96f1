#include <memory>
#include <system_error>
#include <utility>

#include "ostrel/WidePath.h"
#include "plugin/GameWindowActivation.h"
#include "plugin/Log.h"
#include "plugin/SharedFlag.h"
#include "plugin/TarnwickReplayPlayer.h"
#include "replay/DownloadAddress.h"
#include "replay/DownloadProgress.h"
#include "replay/ReplayCache.h"
#include "replay/ReplayId.h"

namespace fs = std::filesystem;

namespace {

// The plugin's game facade while the plugin lives, else nothing. Host operations are called on
// the copy, outside the lifeline: every frame holds the lifeline while it draws, a host may wait
// for the frame in progress before it drops a drawable, and loading a replay may take a while.
std::shared_ptr<GameWrapper> LiveGameFacade(Lifeline<TarnwickReplayPlayer>& lifeline) {
    std::shared_ptr<GameWrapper> game;
    lifeline.With([&](TarnwickReplayPlayer& plugin) { game = plugin.gameFacade; });
    return game;
}

}  // namespace

void TarnwickReplayPlayer::DownloadAndPlayReplay(std::string id, std::string token) {
    const std::string trimmedId = TrimReplayId(id);
    // The request comes from a page, so the browser is in front: bring the game forward
    // whether the replay then comes from the cache, the network, or nowhere.
    if (ReadSharedFlag(*activateGameOnDownload)) {
        ActivateGameWindow();
    }
    if (!IsUsableReplayId(trimmedId)) {
        return;
    }
    // Everything that can fail on the id's bytes happens before anything is started.
    const std::string address = DownloadAddress(ReplaySiteHost(), trimmedId, token);
    const ReplayCachePaths cache = CachePathsFor(gameFacade->GetDataFolder(), trimmedId);
    const std::wstring cacheFile = standin::WidePath(cache.file);

    if (IsCachedReplay(cache.file)) {
        WriteLog("Replay for this id already downloaded. Using cached file");
        PostPlayReplay(lifeline, *gameFacade, cacheFile);
        return;
    }

    WriteLog("Attempting to download the replay with id {}", trimmedId);
    const std::wstring downloadFile = standin::WidePath(NewDownloadPath(cache.file));
    CurlRequest request;
    request.url = address;
    request.method = "POST";
    request.onProgress = [lifeline = lifeline](double total, double received, double, double) {
        lifeline->With([&](TarnwickReplayPlayer& plugin) {
            ApplyProgressReport(plugin.downloadProgress, total, received);
        });
    };
    downloadProgress.store(0.f, std::memory_order_relaxed);
    gameFacade->RegisterDrawable([lifeline = lifeline](CanvasWrapper canvas) {
        lifeline->With([&](TarnwickReplayPlayer& plugin) { plugin.DrawProgressFrame(canvas); });
    });
    CreateCacheFolder(cache.folder);
    HttpWrapper::SendCurlRequest(
        request, downloadFile,
        [lifeline = lifeline, cacheFile](int status, const std::wstring& downloadedFile) {
            OnDownloadDone(lifeline, status, downloadedFile, cacheFile);
        });
}

void TarnwickReplayPlayer::OnDownloadDone(const std::shared_ptr<Lifeline<TarnwickReplayPlayer>>& lifeline,
                                          int status, const std::wstring& downloadedFile,
                                          const std::wstring& cacheFile) {
    const std::shared_ptr<GameWrapper> game = LiveGameFacade(*lifeline);
    if (game) {
        game->UnregisterDrawables();
    }
    const fs::path downloaded = standin::PathFromWide(downloadedFile);
    std::error_code error;
    if (status == 200) {
        // The download went to a file of its own, so a transfer cut short never leaves a
        // partial file where a finished replay is expected. One rename publishes it.
        const fs::path cached = standin::PathFromWide(cacheFile);
        fs::rename(downloaded, cached, error);
        if (!error) {
            if (game) {
                PostPlayReplay(lifeline, *game, cacheFile);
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

void TarnwickReplayPlayer::PostPlayReplay(const std::shared_ptr<Lifeline<TarnwickReplayPlayer>>& lifeline,
                                          GameWrapper& game, std::wstring path) {
    game.Execute([lifeline, path = std::move(path)](GameWrapper*) {
        if (const std::shared_ptr<GameWrapper> liveGame = LiveGameFacade(*lifeline)) {
            liveGame->PlayReplay(path);
        }
    });
}
