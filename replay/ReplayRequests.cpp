#include "replay/ReplayRequests.h"

#include <chrono>
#include <cstdint>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "log/Log.h"
#include "log/PrintableText.h"
#include "replay/CacheContents.h"
#include "replay/DiskRoom.h"
#include "replay/DownloadAddress.h"
#include "replay/FinishedDownload.h"
#include "replay/PartialDownload.h"
#include "replay/ReplayId.h"
#include "replay/SharedFlag.h"
#include "widepath/WidePath.h"

namespace tarnwick {

namespace fs = std::filesystem;

void ReplayRequests::Message::DownloadAndPlayReplay(const std::string& id,
                                                    const std::string& token) {
    const bool first = requestedIds.empty();
    const std::string trimmedId = TrimReplayId(id);
    const auto [entry, added] = requestedIds.try_emplace(trimmedId);
    if (!added) {
        // Its row is answered, and so is told how it ends, as the first one is.
        if (entry->second) {
            entry->second->JoinedAgain();
        }
        return;
    }
    const Report report =
        reports ? std::make_shared<RequestReport>(reports, trimmedId, requests.clock) : nullptr;
    entry->second = requests.DownloadAndPlayReplay(trimmedId, token, first, report);
}

ReplayRequests::ReplayRequests(std::shared_ptr<GameWrapper> gameFacade, Settings requestSettings,
                               std::unique_ptr<ImageWrapper> progressBarImage, Clock steadyClock)
    : game(std::move(gameFacade)),
      settings(std::move(requestSettings)),
      clock(std::move(steadyClock)),
      screen(std::make_shared<GameScreen>(std::move(progressBarImage), running, clock)),
      cacheUpkeep(CacheFolderIn(game->GetDataFolder()),
                  {[running = running](const std::string& id) { return running->IsRunning(id); },
                   settings.cacheLimit}),
      lifeline(std::make_shared<Lifeline<ReplayRequests>>(this)) {
    // One drawable for the plugin's life, which draws whatever there is to show: registering
    // and removing one per download raced between completions (a finished bar could stay) and
    // with the unload (a drawable could come after the plugin's were removed). It holds the
    // screen, not this object, so a frame never waits for a request.
    game->RegisterDrawable([screen = screen](CanvasWrapper canvas) { screen->DrawFrame(canvas); });
}

ReplayRequests::~ReplayRequests() {
    lifeline->Detach();
    try {
        game->UnregisterDrawables();
    } catch (const std::exception& error) {
        WriteLog("Could not remove the download overlay: {}", PrintableErrorText(error.what()));
    }
}

ReplayRequests::Report ReplayRequests::DownloadAndPlayReplay(const std::string& trimmedId,
                                                             const std::string& token,
                                                             bool activateWindow,
                                                             const Report& report) {
    // The request comes from a page, so the browser is in front: bring the game forward
    // whether the replay then comes from the cache, the network, or nowhere.
    if (activateWindow && ReadSharedFlag(*settings.activateGameOnDownload)) {
        settings.activateGameWindow();
    }
    if (!IsUsableReplayId(trimmedId)) {
        TellAndLog(trimmedId, RequestFailure::kInvalidId, report);
        return report;
    }
    const std::optional<ReplaySite> site = settings.site();
    if (!site) {
        WriteLog(
            "Not downloading the replay with id {}: the replay website's setting is not a host "
            "name or address with an optional port",
            PrintableText(trimmedId));
        Tell(trimmedId, RequestFailure::kNoSite, report);
        return report;
    }
    // Everything that can fail on the id's bytes happens before anything is started.
    const std::string address = DownloadAddress(*site, trimmedId, token);
    const ReplayCachePaths cache = CachePathsFor(game->GetDataFolder(), trimmedId);
    const std::wstring cacheFile = WidePath(cache.file);

    try {
        // The folder first: with it missing, the file system answers "no such file" for a name
        // it would refuse as too long, and such an id would be downloaded in full and never
        // stored.
        CreateCacheFolder(cache.folder);
        if (IsCachedReplay(cache.file)) {
            PlayCachedReplay(trimmedId, cacheFile, report);
            return report;
        }
    } catch (const fs::filesystem_error& error) {
        TellCacheFailure(trimmedId, error, cache, report);
        return report;
    }
    const TimePoint now = clock();
    DropStalledDownloads(now);
    const RunningDownloads::Attempt attempt = running->TryStart(trimmedId, now, report);
    switch (attempt.start) {
        case RunningDownloads::Start::kJoined:
            WriteLog(
                "Replay with id {} is already being downloaded: this request joins that download",
                PrintableText(trimmedId));
            if (report) {
                report->Started(attempt.download->Reports().Last().total);
            }
            return attempt.watcher;
        case RunningDownloads::Start::kRefused:
            WriteLog(
                "Not downloading the replay with id {}: {} downloads are running, the most at "
                "once",
                PrintableText(trimmedId), running->MaxDownloads());
            Tell(trimmedId, RequestFailure::kBusy, report);
            return report;
        case RunningDownloads::Start::kStarted:
            break;
    }
    std::shared_ptr<const PartialDownload> partial;
    try {
        // Another download of the replay may have ended and stored it since the cache was
        // looked at; now that this request holds the id, no other can.
        if (IsCachedReplay(cache.file)) {
            running->Finish(*attempt.download);
            PlayCachedReplay(trimmedId, cacheFile, report);
            return report;
        }
        // Written once before the host has it, so that a folder the host could not write is
        // told as that, not as a site that could not be reached.
        partial = NewPartialDownload(cache.folder);
        // Before the host has the request, so that the page hears of the start before any
        // progress.
        if (report) {
            report->Started(0);
        }
        StartDownload(attempt.download, address, partial, cacheFile);
    } catch (const fs::filesystem_error& error) {
        // Nothing runs, so a later request for the id must start the download again.
        running->Finish(*attempt.download);
        TellCacheFailure(trimmedId, error, cache, report);
    } catch (...) {
        // The host did not take the download: nothing will write or remove its file.
        running->Finish(*attempt.download);
        if (partial) {
            DeleteDownload(partial->Path());
        }
        throw;
    }
    return report;
}

void ReplayRequests::PlayCachedReplay(const std::string& trimmedId, const std::wstring& cacheFile,
                                      const Report& report) {
    WriteLog("Replay for this id already downloaded. Using cached file");
    PostPlayReplay(lifeline, *game, screen, trimmedId, cacheFile, true);
    if (report) {
        report->Playing(true);
    }
}

void ReplayRequests::PlayListedReplay(const std::string& id) {
    if (ReadSharedFlag(*settings.activateGameOnDownload)) {
        settings.activateGameWindow();
    }
    // The id is a file's name the cache worker read, which may not have been put there by a
    // download.
    if (!IsUsableReplayId(id)) {
        TellAndLog(id, RequestFailure::kInvalidId, nullptr);
        return;
    }
    const ReplayCachePaths cache = CachePathsFor(game->GetDataFolder(), id);
    // One look at one file, on a click: the game opens it on this thread anyway.
    std::error_code error;
    if (!fs::is_regular_file(cache.file, error)) {
        WriteLog("Could not play the replay with id {}: it is no longer in the replay cache",
                 PrintableText(id));
        screen->Notices().Post(
            ReplayNotices::Tone::kFailure,
            fmt::format("Replay {}: no longer in the replay cache", ScreenName(id)));
        return;
    }
    WriteLog("Playing the replay with id {} from the replay cache", PrintableText(id));
    PostPlayReplay(lifeline, *game, screen, id, WidePath(cache.file), true);
}

void ReplayRequests::Tell(const std::string& trimmedId, RequestFailure failure,
                          const Report& report, const FailureFacts& facts) {
    screen->Notices().Failed(trimmedId, failure, facts);
    if (report) {
        report->Failed(failure, 0);
    }
}

void ReplayRequests::TellAndLog(const std::string& trimmedId, RequestFailure failure,
                                const Report& report, const FailureFacts& facts) {
    WriteLog("Could not open the replay with id {}: {}", PrintableText(trimmedId),
             FailureText(failure, facts));
    Tell(trimmedId, failure, report, facts);
}

void ReplayRequests::TellCacheFailure(const std::string& trimmedId,
                                      const fs::filesystem_error& error,
                                      const ReplayCachePaths& cache, const Report& report) {
    WriteLog("Could not use the replay cache for the replay with id {}: {}",
             PrintableText(trimmedId), PrintableErrorText(error.what()));
    FailureFacts facts;
    // The replay's own file (something else standing in its place) or the folder, where the
    // download's file could not be made.
    if (error.path1() == cache.file) {
        facts.file = PrintableText(cache.file.u8string());
    } else {
        facts.folder = PrintableText(cache.folder.u8string());
    }
    RequestFailure failure = RequestFailure::kCacheError;
    if (error.code() == std::errc::filename_too_long) {
        failure = RequestFailure::kInvalidId;
    } else if (error.code() == std::errc::no_space_on_device) {
        failure = RequestFailure::kDiskFull;
        facts.freeBytes = FreeBytesOn(cache.folder);
    }
    TellAndLog(trimmedId, failure, report, facts);
}

std::optional<bool> ReplayRequests::IsInLibrary(const std::string& trimmedId) const {
    // An id no cache file can have is in no library.
    if (!IsUsableReplayId(trimmedId)) {
        return false;
    }
    const ReplayCachePaths cache = CachePathsFor(game->GetDataFolder(), trimmedId);
    try {
        return IsCachedReplay(cache.file);
    } catch (const fs::filesystem_error& error) {
        if (error.code() == std::errc::filename_too_long) {
            return false;
        }
        WriteLog("Could not look in the replay cache for the replay with id {}: {}",
                 PrintableText(trimmedId), PrintableErrorText(error.what()));
        return std::nullopt;
    }
}

void ReplayRequests::DropStalledDownloads(TimePoint now) {
    for (const auto& download : running->DropStalled(now)) {
        WriteLog(
            "The download of the replay with id {} has made no progress for {} s: it no longer "
            "counts, and the next request for the replay downloads it anew",
            PrintableText(download->Id()),
            std::chrono::duration_cast<std::chrono::seconds>(kStallLimit).count());
        // Those no frame has told yet (a game that draws no frames).
        for (const auto& watcher : running->Finish(*download)) {
            watcher->Failed(RequestFailure::kStalled, 0);
        }
    }
}

std::shared_ptr<const PartialDownload> ReplayRequests::NewPartialDownload(
    const fs::path& cacheFolder) {
    if (!leftoversRemoved) {
        // Requests only arrive while this process serves the plugin's port, which one game at a
        // time can do, so no other game downloads into the folder now, and the downloads of
        // this process hold their files: what is left is the litter of a crash.
        RemoveLeftoverPartials(cacheFolder);
        leftoversRemoved = true;
    }
    auto partial = std::make_shared<const PartialDownload>(cacheFolder);
    partial->Create();
    return partial;
}

void ReplayRequests::StartDownload(const std::shared_ptr<RunningDownloads::Download>& download,
                                   const std::string& address,
                                   std::shared_ptr<const PartialDownload> partial,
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
    request.onProgress = [running = running, screen = screen, download, clock = clock,
                          folder = partial->Path().parent_path()](double total, double received,
                                                                  double, double) {
        // A download that stopped counting may have been followed by a newer one of its replay;
        // its own file is discarded whatever it reports.
        running->WhileCounting(*download, [&] {
            download->Reports().Report(total, received, clock());
            download->Progress().Apply(total, received);
            for (const auto& watcher : download->Watchers()) {
                watcher->Progress(received, total);
            }
        });
        if (total > 0 && download->TakeRoomCheck()) {
            StopIfNoRoom(*running, *screen, *download, folder, total, received);
        }
    };
    // The file stored or deleted is the one named here, which is where the host wrote.
    auto onDone = [lifeline = lifeline, running = running, screen = screen, download, partial,
                   cacheFile](int status, const std::wstring&) {
        // Only once the completion is over: a request that came meanwhile either found the
        // replay cached or joined this download, whose play serves it too.
        const RunningDownloads::FinishGuard finish(running, download);
        if (!running->BeginEnding(*download)) {
            // It stopped counting, so what it brought is late: a newer download of the replay
            // may run, whose file this one must not touch.
            DeleteDownload(partial->Path());
            WriteLog(
                "Discarded the download of the replay with id {}: it ended (status {}) after it "
                "had stopped counting",
                PrintableText(download->Id()), status);
            return;
        }
        OnDownloadDone(lifeline, screen, *running, *download, status, partial->Path(), cacheFile);
    };
    HttpWrapper::SendCurlRequest(request, WidePath(partial->Path()), std::move(onDone));
}

void ReplayRequests::StopIfNoRoom(RunningDownloads& running, GameScreen& screen,
                                  RunningDownloads::Download& download, const fs::path& folder,
                                  double total, double received) {
    FailureFacts facts;
    facts.total = static_cast<std::uintmax_t>(total);
    facts.received = received > 0 ? static_cast<std::uintmax_t>(received) : 0;
    const std::optional<std::uintmax_t> freeBytes = FreeBytesOn(folder);
    if (!freeBytes || Fits(facts.total, facts.received, *freeBytes)) {
        return;
    }
    // The host offers no way to stop a transfer: the plugin stops waiting for it, and its
    // completion deletes whatever it wrote.
    const auto watchers = running.Drop(download);
    if (!watchers) {
        return;
    }
    facts.freeBytes = *freeBytes + facts.received;
    WriteLog("Could not open the replay with id {}: {}", PrintableText(download.Id()),
             FailureText(RequestFailure::kDiskFull, facts));
    screen.Notices().Failed(download.Id(), RequestFailure::kDiskFull, facts);
    for (const auto& watcher : *watchers) {
        watcher->Failed(RequestFailure::kDiskFull, 0);
    }
}

std::shared_ptr<GameWrapper> ReplayRequests::LiveGameFacade(Lifeline<ReplayRequests>& lifeline) {
    // Host operations are called on the copy, outside the lifeline: loading a replay may take
    // a while, and the unload waits for whoever is inside.
    std::shared_ptr<GameWrapper> facade;
    lifeline.With([&](ReplayRequests& requests) { facade = requests.game; });
    return facade;
}

void ReplayRequests::OnDownloadDone(const SharedLifeline& lifeline,
                                    const std::shared_ptr<GameScreen>& screen,
                                    RunningDownloads& running, RunningDownloads::Download& download,
                                    int status, const fs::path& downloadedFile,
                                    const std::wstring& cacheFile) {
    const std::string& trimmedId = download.Id();
    const std::optional<DownloadFailure> failed = StoreDownload(
        trimmedId, status, download.Reports().Last(), downloadedFile, PathFromWide(cacheFile));
    // Told while the replay still downloads, so that no trim of the cache takes it between the
    // two: one is kept while it downloads and from then on as just stored.
    if (!failed) {
        lifeline->With([&](ReplayRequests& requests) { requests.cacheUpkeep.Stored(trimmedId); });
    }
    // Ended here: a request from now on finds the replay cached or starts afresh, and every
    // request that joined it is among those told.
    const std::vector<std::shared_ptr<RequestReport>> watchers = running.Finish(download);
    if (failed) {
        screen->Notices().Failed(trimmedId, failed->failure, failed->facts);
        for (const auto& watcher : watchers) {
            watcher->Failed(failed->failure, status);
        }
        return;
    }
    if (const std::shared_ptr<GameWrapper> facade = LiveGameFacade(*lifeline)) {
        PostPlayReplay(lifeline, *facade, screen, trimmedId, cacheFile, false);
        for (const auto& watcher : watchers) {
            watcher->Playing(false);
        }
    }
}

void ReplayRequests::PostPlayReplay(const SharedLifeline& lifeline, GameWrapper& facade,
                                    const std::shared_ptr<GameScreen>& screen,
                                    std::string trimmedId, std::wstring path, bool fromCache) {
    facade.Execute([lifeline, screen, trimmedId = std::move(trimmedId), path = std::move(path),
                    fromCache](GameWrapper*) {
        if (const std::shared_ptr<GameWrapper> liveGame = LiveGameFacade(*lifeline)) {
            liveGame->PlayReplay(path);
            // Once the game has it: a replay the game could not open is not said to play.
            screen->Notices().Playing(trimmedId, fromCache);
        }
    });
}

}  // namespace tarnwick
