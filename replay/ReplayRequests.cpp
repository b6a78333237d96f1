#include "replay/ReplayRequests.h"

#include <chrono>
#include <cstdint>
#include <system_error>
#include <utility>

#include "log/Log.h"
#include "log/PrintableText.h"
#include "replay/CacheContents.h"
#include "replay/DownloadAddress.h"
#include "replay/PartialDownload.h"
#include "replay/ReplayId.h"
#include "replay/SharedFlag.h"
#include "widepath/WidePath.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// Whether the download plainly stopped short of what the site announced: the last progress
// report announced a size, and neither the bytes that came nor the file reached it. A
// connection cut short can still end in status 200 (a client that does not compare what it
// received with the announced length reports it so), and such a file stored as the replay would
// be played, broken, on every later request for it. Either number alone would refuse good
// downloads: a client that decodes a compressed response writes more or fewer bytes than came
// (and were announced), and a client may leave out the report of the last bytes.
bool IsPlainlyShort(const std::string& trimmedId, const LastReport& report,
                    const fs::path& downloaded) {
    if (!(report.total > 0) || report.received >= report.total) {
        return false;
    }
    std::error_code error;
    const std::uintmax_t size = fs::file_size(downloaded, error);
    if (error) {
        WriteLog("Error: could not read the size of the download of the replay with id {}: {}",
                 PrintableText(trimmedId),
                 PrintableErrorText(fs::filesystem_error("file_size", downloaded, error).what()));
        return true;
    }
    if (static_cast<double>(size) >= report.total) {
        return false;
    }
    WriteLog(
        "Error: the download of the replay with id {} holds {} bytes where the site announced "
        "{:.0f}: not stored",
        PrintableText(trimmedId), size, report.total);
    return true;
}

// Deletes a download that is not to be stored; a failure is logged. Any thread.
void DeleteDownload(const fs::path& downloaded) {
    std::error_code error;
    fs::remove(downloaded, error);
    if (error) {
        WriteLog("Error while deleting bad file: {}",
                 PrintableErrorText(fs::filesystem_error("remove", downloaded, error).what()));
    }
}

// Puts a finished download where the replay belongs, or deletes it; returns whether the replay
// is there to be played. Any thread.
bool StoreDownload(const std::string& trimmedId, int status, const LastReport& report,
                   const fs::path& downloaded, const std::wstring& cacheFile) {
    std::error_code error;
    if (status == 200 && !IsPlainlyShort(trimmedId, report, downloaded)) {
        // The download went to a file of its own, so a transfer cut short never leaves a
        // partial file where a finished replay is expected. One rename publishes it, never in
        // the middle of the user emptying the cache.
        const fs::path cached = PathFromWide(cacheFile);
        {
            const std::lock_guard<std::mutex> storing(CacheWriteMutex());
            fs::rename(downloaded, cached, error);
        }
        if (!error) {
            return true;
        }
        WriteLog(
            "Error while storing the downloaded replay: {}",
            PrintableErrorText(fs::filesystem_error("rename", downloaded, cached, error).what()));
    }
    DeleteDownload(downloaded);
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
                               std::unique_ptr<ImageWrapper> progressBarImage, Clock steadyClock)
    : game(std::move(gameFacade)),
      settings(std::move(requestSettings)),
      clock(std::move(steadyClock)),
      overlay(std::move(progressBarImage)),
      cacheUpkeep(CacheFolderIn(game->GetDataFolder())),
      lifeline(std::make_shared<Lifeline<ReplayRequests>>(this)) {}

ReplayRequests::~ReplayRequests() {
    lifeline->Detach();
    try {
        game->UnregisterDrawables();
    } catch (const std::exception& error) {
        WriteLog("Could not remove the download overlay: {}", PrintableErrorText(error.what()));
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
    const std::wstring cacheFile = WidePath(cache.file);

    // The folder first: with it missing, the file system answers "no such file" for a name it
    // would refuse as too long, and such an id would be downloaded in full and never stored.
    CreateCacheFolder(cache.folder);
    if (IsCachedReplay(cache.file)) {
        PlayCachedReplay(cacheFile);
        return;
    }
    const TimePoint now = clock();
    DropStalledDownloads(now);
    const RunningDownloads::Attempt attempt = running->TryStart(trimmedId, now);
    switch (attempt.start) {
        case RunningDownloads::Start::kJoined:
            WriteLog(
                "Replay with id {} is already being downloaded: this request joins that download",
                PrintableText(trimmedId));
            return;
        case RunningDownloads::Start::kRefused:
            WriteLog(
                "Not downloading the replay with id {}: {} downloads are running, the most at "
                "once",
                PrintableText(trimmedId), running->MaxDownloads());
            return;
        case RunningDownloads::Start::kStarted:
            break;
    }
    try {
        // Another download of the replay may have ended and stored it since the cache was
        // looked at; now that this request holds the id, no other can.
        if (IsCachedReplay(cache.file)) {
            running->Finish(*attempt.download);
            PlayCachedReplay(cacheFile);
            return;
        }
        StartDownload(attempt.download, address, cache, cacheFile);
    } catch (...) {
        // Nothing runs, so a later request for the id must start the download again.
        running->Finish(*attempt.download);
        throw;
    }
}

void ReplayRequests::PlayCachedReplay(const std::wstring& cacheFile) {
    WriteLog("Replay for this id already downloaded. Using cached file");
    PostPlayReplay(lifeline, *game, cacheFile);
}

void ReplayRequests::DropStalledDownloads(TimePoint now) {
    const auto dropped = running->DropStalled(now);
    for (const auto& download : dropped) {
        WriteLog(
            "The download of the replay with id {} has made no progress for {} s: it no longer "
            "counts, and the next request for the replay downloads it anew",
            PrintableText(download->Id()),
            std::chrono::duration_cast<std::chrono::seconds>(kStallLimit).count());
    }
    if (!dropped.empty()) {
        // The bar goes with them unless other downloads run.
        ShowBarOfCountingDownloads(*game, lifeline, *running);
    }
}

void ReplayRequests::ShowBarOfCountingDownloads(GameWrapper& facade, const SharedLifeline& lifeline,
                                                RunningDownloads& running) {
    // The host removes every drawable of the plugin at once. The downloads are listed after
    // that: one that starts meanwhile is listed, or shows its bar itself after the removal.
    facade.UnregisterDrawables();
    std::vector<std::shared_ptr<RunningDownloads::Download>> counting = running.Counting();
    if (counting.empty()) {
        return;
    }
    // One drawable for them all, which draws the one bar once a frame: a frame costs the same
    // with one download as with the most.
    facade.RegisterDrawable([lifeline, counting = std::move(counting)](CanvasWrapper canvas) {
        lifeline->With([&](ReplayRequests& requests) {
            // Without this, a stalled download would leave its bar on screen for ever: the bar
            // goes once every download has been silent for the stall limit, and comes back
            // should one move again before it stops counting.
            const auto now = requests.clock();
            for (const auto& download : counting) {
                if (!download->Reports().IsSilent(now, kStallLimit)) {
                    requests.overlay.DrawProgressFrame(canvas);
                    return;
                }
            }
        });
    });
}

void ReplayRequests::StartDownload(const std::shared_ptr<RunningDownloads::Download>& download,
                                   const std::string& address, const ReplayCachePaths& cache,
                                   const std::wstring& cacheFile) {
    WriteLog("Attempting to download the replay with id {}", PrintableText(download->Id()));
    CurlRequest request;
    request.url = address;
    request.method = "POST";
    // The replay's own bytes: a request without Accept-Encoding takes any coding (RFC 9110,
    // 12.5.3), so a site may compress the replay, and a client that does not decode would
    // store and play the compressed bytes.
    request.headers["Accept-Encoding"] = "identity";
    // The download's own record goes on after an unload: its completion still judges the file.
    request.onProgress = [lifeline = lifeline, running = running, download, clock = clock](
                             double total, double received, double, double) {
        // A download that stopped counting may have been followed by a newer one of its replay,
        // whose bar this one must not move; its own file is discarded whatever it reports.
        running->WhileCounting(*download, [&] {
            download->Reports().Report(total, received, clock());
            lifeline->With(
                [&](ReplayRequests& requests) { requests.overlay.ApplyReport(total, received); });
        });
    };
    overlay.Restart();
    ShowBarOfCountingDownloads(*game, lifeline, *running);
    if (!leftoversRemoved) {
        // Requests only arrive while this process serves the plugin's port, which one game at a
        // time can do, so no other game downloads into the folder now, and the downloads of
        // this process hold their files: what is left is the litter of a crash.
        RemoveLeftoverPartials(cache.folder);
        leftoversRemoved = true;
    }
    auto partial = std::make_shared<const PartialDownload>(cache.folder);
    // The file stored or deleted is the one named here, which is where the host wrote.
    auto onDone = [lifeline = lifeline, running = running, download, partial, cacheFile](
                      int status, const std::wstring&) {
        // Only once the completion is over: a request that came meanwhile either found the
        // replay cached or joined this download, whose play serves it too.
        const RunningDownloads::FinishGuard finish(running, download);
        if (!running->BeginEnding(*download)) {
            // It stopped counting, so what it brought is late: a newer download of the replay
            // may run, whose overlay and file this one must not touch.
            DeleteDownload(partial->Path());
            WriteLog(
                "Discarded the download of the replay with id {}: it ended (status {}) after it "
                "had stopped counting",
                PrintableText(download->Id()), status);
            return;
        }
        OnDownloadDone(lifeline, *running, download->Id(), status, download->Reports().Last(),
                       partial->Path(), cacheFile);
    };
    HttpWrapper::SendCurlRequest(request, WidePath(partial->Path()), std::move(onDone));
}

std::shared_ptr<GameWrapper> ReplayRequests::LiveGameFacade(Lifeline<ReplayRequests>& lifeline) {
    // Host operations are called on the copy, outside the lifeline: every frame holds the
    // lifeline while it draws, a host may wait for the frame in progress before it drops a
    // drawable, and loading a replay may take a while.
    std::shared_ptr<GameWrapper> facade;
    lifeline.With([&](ReplayRequests& requests) { facade = requests.game; });
    return facade;
}

void ReplayRequests::OnDownloadDone(const SharedLifeline& lifeline, RunningDownloads& running,
                                    const std::string& trimmedId, int status,
                                    const LastReport& report, const fs::path& downloadedFile,
                                    const std::wstring& cacheFile) {
    const std::shared_ptr<GameWrapper> facade = LiveGameFacade(*lifeline);
    if (facade) {
        // The bar goes with it unless other downloads run.
        ShowBarOfCountingDownloads(*facade, lifeline, running);
    }
    if (StoreDownload(trimmedId, status, report, downloadedFile, cacheFile)) {
        lifeline->With([](ReplayRequests& requests) { requests.cacheUpkeep.Recount(); });
        if (facade) {
            PostPlayReplay(lifeline, *facade, cacheFile);
        }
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
