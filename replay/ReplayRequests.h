#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "pluginsdk.h"
#include "replay/cache/CacheUpkeep.h"
#include "replay/cache/ReplayCache.h"
#include "replay/common/Lifeline.h"
#include "replay/download/PartialDownload.h"
#include "replay/download/ReplaySite.h"
#include "replay/download/RunningDownloads.h"
#include "replay/protocol/RequestReport.h"
#include "replay/screen/GameScreen.h"

namespace tarnwick {

// Turns replay requests into replays playing in the game: takes the file from the cache or
// downloads it through the host's HTTP client with the progress bar on screen, brings the game
// window forward when the user wants that, and has the game thread play the file.
class ReplayRequests {
public:
    struct Settings {
        // Whether the game window comes to the front with each message that asks for a replay.
        // A plain bool shared with the host's console-variable binding and the settings
        // checkbox.
        std::shared_ptr<bool> activateGameOnDownload;
        // The replay website; asked once per request. Nothing while the setting does not name
        // one: then nothing is downloaded. Called on the server thread.
        std::function<std::optional<ReplaySite>()> site;
        // Brings the game window to the front; called on the server thread, and on the game
        // thread for a replay picked in the settings panel.
        std::function<void()> activateGameWindow;
        // How many bytes the replay cache may hold after a stored download, 0 for no limit;
        // asked on the cache's own thread.
        std::function<std::uintmax_t()> cacheLimit = [] { return std::uintmax_t{0}; };
    };

    // A user opens one replay at a time; a few clicks in a row on a slow line fit in this, and
    // a page that asks for more gets them refused rather than queued: the game plays one replay
    // at a time, so one that started minutes later would only cut into what the user watches.
    static constexpr std::size_t kMaxDownloads = 4;
    // How long a download may report no progress before it stops counting for the two bounds
    // above. Whether and when a host gives up on a silent transfer is its own business, and one
    // may never: its downloads would then lock their replays, and four of them every replay,
    // until the game restarts. A live connection never pauses this long, and a user who clicks
    // again after it gets a fresh download.
    static constexpr std::chrono::minutes kStallLimit{1};

    // Tells the time for the stall limit; called on the server thread, on HTTP threads and on
    // the game thread, at once maybe, as steady_clock::now may be. Tests give one of their own.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The requests of one message. A message is one action of the user on the page, so the
    // game window comes forward once for it, with its first request, however many rows it
    // holds, and a replay asked for again in it is the same one the user wants: a repeated id
    // joins the message's first request for it, which tests the cache, plays or downloads once.
    // Made for one message on the server thread and dropped when it is handled.
    class Message {
    public:
        // The page's connection gets the reports of the message's requests when it asked for
        // them.
        explicit Message(ReplayRequests& replayRequests, ReportTarget reportTarget = {})
            : requests(replayRequests), reports(std::move(reportTarget)) {}

        // One request: returns once the download is handed to the host or joined, the cached
        // file is handed to the game thread, the request joins an earlier one of the message,
        // or it is refused, a cache that cannot be used included: every request is answered.
        void DownloadAndPlayReplay(const std::string& id, const std::string& token);

    private:
        ReplayRequests& requests;
        const ReportTarget reports;
        // The trimmed ids this message asked for so far, each with the report that tells how
        // its request ends (null for a page that did not ask): a row that repeats an id counts
        // one more request in it. The first one is the request that brings the window. Every
        // id is text of the message, which the server takes up to 64 KiB, so this holds at
        // most that many bytes of ids, one entry per row (a few thousand at most), and goes
        // with the message.
        std::unordered_map<std::string, std::shared_ptr<RequestReport>> requestedIds;
    };

    ReplayRequests(std::shared_ptr<GameWrapper> gameFacade, Settings requestSettings,
                   std::unique_ptr<ImageWrapper> progressBarImage,
                   Clock steadyClock = std::chrono::steady_clock::now);
    ReplayRequests(const ReplayRequests&) = delete;
    ReplayRequests& operator=(const ReplayRequests&) = delete;
    // From here on no callback the host still holds reaches this object, and what it shows on
    // the game screen goes.
    ~ReplayRequests();

    // What the game screen shows of the requests; its drawable is registered for this object's
    // life.
    GameScreen& Screen() { return *screen; }
    // What the cache holds, for the settings panel, and what the player does to it.
    CacheUpkeep& Cache() { return cacheUpkeep; }
    // Game thread: the player picked a cached replay in the settings panel. It plays as a
    // cached replay that a page asked for does, the game window brought forward when the
    // setting says so; one that is gone from the cache meanwhile is said so on the game screen.
    void PlayListedReplay(const std::string& id);
    // Server thread: whether the replay is in the cache, so that a request for it would play at
    // once; nothing, with a console line, when the cache cannot tell. Only looks: nothing in
    // the cache is made or touched.
    std::optional<bool> IsInLibrary(const std::string& trimmedId) const;

private:
    using SharedLifeline = std::shared_ptr<Lifeline<ReplayRequests>>;
    using TimePoint = std::chrono::steady_clock::time_point;

    using Report = std::shared_ptr<RequestReport>;

    // Server thread only. report is null unless the page asked for reports. Returns the report
    // that tells how the request ends: report, or the one its page is told of the download it
    // joined by already.
    Report DownloadAndPlayReplay(const std::string& trimmedId, const std::string& token,
                                 bool activateWindow, const Report& report);
    void PlayCachedReplay(const std::string& trimmedId, const std::wstring& cacheFile,
                          const Report& report);
    // Tells the player on the game screen, and the page if it asked, that the request failed;
    // TellAndLog also writes the console line that names the replay, for failures whose own
    // lines do not.
    void Tell(const std::string& trimmedId, RequestFailure failure, const Report& report,
              const FailureFacts& facts = {});
    void TellAndLog(const std::string& trimmedId, RequestFailure failure, const Report& report,
                    const FailureFacts& facts = {});
    // The cache folder or the replay's files in it could not be used: the system's reason goes
    // to the console, and the player hears which of the causes it tells apart it was.
    void TellCacheFailure(const std::string& trimmedId,
                          const std::filesystem::filesystem_error& error,
                          const ReplayCachePaths& cache, const Report& report);
    // Downloads silent for the stall limit stop counting, each with one console line.
    void DropStalledDownloads(TimePoint now);
    // The file the next download writes into, made now: raises a filesystem_error when the
    // folder cannot be written.
    std::shared_ptr<const PartialDownload> NewPartialDownload(
        const std::filesystem::path& cacheFolder);
    void StartDownload(const std::shared_ptr<RunningDownloads::Download>& download,
                       const std::string& address, std::shared_ptr<const PartialDownload> partial,
                       const std::wstring& cacheFile);
    // Once the site announced the size: a download the cache's volume has not room for stops
    // counting at once, and the player and its pages are told. Runs on an HTTP thread, possibly
    // after this object is gone.
    static void StopIfNoRoom(RunningDownloads& running, GameScreen& screen,
                             RunningDownloads::Download& download,
                             const std::filesystem::path& folder, double total, double received);

    // Runs on an HTTP thread, possibly after this object is gone: it may still store or
    // delete the downloaded file, and only plays it while the requests live.
    static void OnDownloadDone(const SharedLifeline& lifeline,
                               const std::shared_ptr<GameScreen>& screen, RunningDownloads& running,
                               RunningDownloads::Download& download, int status,
                               const std::filesystem::path& downloadedFile,
                               const std::wstring& cacheFile);
    // Has the game thread play the file while the requests live, and then tells the player.
    static void PostPlayReplay(const SharedLifeline& lifeline, GameWrapper& facade,
                               const std::shared_ptr<GameScreen>& screen, std::string trimmedId,
                               std::wstring path, bool fromCache);
    static std::shared_ptr<GameWrapper> LiveGameFacade(Lifeline<ReplayRequests>& lifeline);

    // Set at construction, never replaced: the host's facade is callable from any thread.
    const std::shared_ptr<GameWrapper> game;
    // Set at construction; the boolean inside is read once per message on the server thread.
    const Settings settings;
    // Set at construction; a copy goes with every progress closure.
    const Clock clock;
    // Downloads are started and dropped by the server thread, finished by their completions
    // on HTTP threads, which share it, also after an unload, and shown by the game screen; it
    // has a lock of its own.
    const std::shared_ptr<RunningDownloads> running =
        std::make_shared<RunningDownloads>(kMaxDownloads, kStallLimit);
    // Drawn by the game thread; told of outcomes by the server thread, HTTP threads and play
    // actions, also after an unload, as completions may come then; it has locks of its own.
    const std::shared_ptr<GameScreen> screen;
    // Lists, trims, deletes from and empties the cache folder on a thread of its own; told of
    // each stored download.
    CacheUpkeep cacheUpkeep;
    // Server thread only: partial downloads left by a crash are removed once, before the first
    // download.
    bool leftoversRemoved = false;
    // Shared with every callback handed to the host; detached first thing in the destructor.
    const SharedLifeline lifeline;
};

}  // namespace tarnwick
