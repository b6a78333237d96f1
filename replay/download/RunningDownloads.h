#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "replay/download/DownloadProgress.h"
#include "replay/download/DownloadReports.h"
#include "replay/protocol/RequestReport.h"

namespace tarnwick {

// The downloads that are running, by replay id: one per id, and a few in all. A page that asks
// again for a replay being downloaded joins that download, so one message of a thousand rows
// costs one transfer; and every transfer holds a file, a socket and an overlay, so how many run
// at once has a bound of its own. Both count a transfer until the host ends it, and a host may
// never end one: a download that has reported no progress for the stall limit stops counting,
// so that the next request for its replay starts afresh.
class RunningDownloads {
public:
    using TimePoint = DownloadReports::TimePoint;

    // One started download, shared by its callbacks.
    class Download {
    public:
        Download(std::string trimmedId, TimePoint started);

        const std::string& Id() const { return id; }
        DownloadReports& Reports() { return reports; }
        // The fraction its bar shows; fed by its own progress reports only, so that no bar
        // moves with another download.
        DownloadProgress& Progress() { return progress; }
        // What the game screen last wrote on its bar's label, made again only when the
        // figures change. Game thread only, under the running downloads' lock (VisitShown).
        struct ScreenLabel {
            double received = -1;
            double total = -1;
            std::string text;
        };
        ScreenLabel& Label() { return label; }
        // The reports of the requests it serves, at most one for each page that asked for
        // them. Only under the running downloads' lock: in WhileCounting and VisitShown.
        const std::vector<std::shared_ptr<RequestReport>>& Watchers() const { return watchers; }
        // True for the first caller only: the room on the disk is looked at once, when the
        // site has announced the size. Any thread.
        bool TakeRoomCheck() { return !roomChecked.exchange(true); }

    private:
        friend class RunningDownloads;
        enum class State {
            kCounting,  // counted, and dropped once stalled
            kEnding,    // its completion runs: counted until it is over, never dropped
            kDropped,   // stalled, or no room for it: no longer counted, its completion discards
                        // its file
        };

        const std::string id;
        DownloadReports reports;
        DownloadProgress progress;
        // Whether the room on the disk was looked at; the progress closure's, on HTTP threads.
        std::atomic<bool> roomChecked{false};
        // Under the running downloads' lock.
        std::vector<std::shared_ptr<RequestReport>> watchers;
        ScreenLabel label;
        // Changed under the running downloads' lock, by the server thread (dropped) and by the
        // completion on an HTTP thread (ending); read without it by the progress closure.
        std::atomic<State> state{State::kCounting};
    };

    enum class Start {
        kStarted,  // the caller runs the download and finishes it when it ends
        kJoined,   // a download of this id runs already: its end serves this request too
        kRefused,  // as many downloads as allowed run already
    };
    struct Attempt {
        Start start;
        std::shared_ptr<Download> download;  // the new or the joined download
        // The report that tells the request how the download ends: the one given, or the one
        // its page is told of the joined download by already; null for a page that did not ask.
        std::shared_ptr<RequestReport> watcher;
    };

    RunningDownloads(std::size_t limit, std::chrono::steady_clock::duration stallLimit);

    // The downloads that have reported no progress for the stall limit up to now stop counting;
    // they are returned, so that the caller can say so.
    std::vector<std::shared_ptr<Download>> DropStalled(TimePoint now);
    // The request's report, if its page asked for them, is told of the download it starts or
    // joins from then on; where its page is told of that download already, that report counts
    // one request more.
    Attempt TryStart(const std::string& trimmedId, TimePoint now,
                     const std::shared_ptr<RequestReport>& report = nullptr);
    // The download's completion begins: true while the download counts, and it then counts until
    // it is finished, never dropped meanwhile; false when it was dropped, and what it brought is
    // to be discarded.
    bool BeginEnding(Download& download);
    // The download has ended, however: a later request for its id starts another. A download
    // dropped before leaves the counted one of its id, if any, alone. Returns its watchers, to
    // be told how it ended: none can join it afterwards.
    std::vector<std::shared_ptr<RequestReport>> Finish(Download& download);
    // Runs report() while the download counts and is not ending, holding off its drop
    // meanwhile: a report that was under way when its download was dropped is over before
    // the drop returns, so it never reaches what a newer download of the replay shows. report
    // must take no lock that is held while this object is called.
    template <typename Report>
    void WhileCounting(const Download& download, Report&& report) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (download.state.load(std::memory_order_relaxed) == Download::State::kCounting) {
            report();
        }
    }
    // Game thread, every frame: shown(download) for each download that counts, is not ending
    // and has moved within the stall limit, in the order they started: those whose bars are on
    // screen. stalled(download, watchers) for each that has not, with the watchers it had: it
    // is dropped there and then, as by Drop, so that what the player was told holds: a download
    // said to have stalled is never stored nor played, however it ends. Both run under this
    // object's lock, so must call nothing of it.
    template <typename Shown, typename Stalled>
    void VisitShown(TimePoint now, Shown&& shown, Stalled&& stalled) {
        const std::lock_guard<std::mutex> lock(mutex);
        for (auto entry = counted.begin(); entry != counted.end();) {
            const std::shared_ptr<Download> download = *entry;
            if (download->state.load(std::memory_order_relaxed) != Download::State::kCounting) {
                ++entry;
            } else if (!download->reports.IsSilent(now, stallLimit)) {
                shown(*download);
                ++entry;
            } else {
                entry = counted.erase(entry);
                stalled(*download, DropCounted(*download));
            }
        }
    }
    // The download stops counting before it ends, for a reason its caller tells: returns its
    // watchers, to be told why, or nothing when it was no longer counting or was ending already.
    // Its completion then discards its file.
    std::optional<std::vector<std::shared_ptr<RequestReport>>> Drop(Download& download);

    // Whether a download of the id counts: it runs, or its completion does.
    bool IsRunning(const std::string& trimmedId);

    std::size_t MaxDownloads() const { return maxDownloads; }
    std::chrono::steady_clock::duration StallLimit() const { return stallLimit; }

    // Finishes a started download when it goes: a download's completion holds one, so that its
    // id is released however the completion ends, an exception of a host call or of a log line
    // included. An id left counted would make every later request for it join a download that
    // has ended, and a few such ids would refuse every download.
    class FinishGuard {
    public:
        FinishGuard(std::shared_ptr<RunningDownloads> runningDownloads,
                    std::shared_ptr<Download> startedDownload);
        ~FinishGuard();
        FinishGuard(const FinishGuard&) = delete;
        FinishGuard& operator=(const FinishGuard&) = delete;

    private:
        const std::shared_ptr<RunningDownloads> running;
        const std::shared_ptr<Download> download;
    };

private:
    // Under the lock, with the download already out of counted.
    static std::vector<std::shared_ptr<RequestReport>> DropCounted(Download& download);
    // Under the lock. Returns the report that tells the request how the download ends.
    static std::shared_ptr<RequestReport> Watch(Download& download,
                                                const std::shared_ptr<RequestReport>& report);

    const std::size_t maxDownloads;
    const std::chrono::steady_clock::duration stallLimit;
    // Written by the server thread as downloads start and are dropped, and by HTTP threads as
    // they end; read by the game thread every frame. In the order they started, at most
    // maxDownloads of them.
    std::mutex mutex;
    std::vector<std::shared_ptr<Download>> counted;
};

}  // namespace tarnwick
