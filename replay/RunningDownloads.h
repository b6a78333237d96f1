#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "replay/DownloadProgress.h"
#include "replay/DownloadReports.h"
#include "replay/RequestReport.h"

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

    private:
        friend class RunningDownloads;
        enum class State {
            kCounting,  // counted, and dropped once stalled
            kEnding,    // its completion runs: counted until it is over, never dropped
            kDropped,   // stalled and no longer counted: its completion discards its file
        };

        const std::string id;
        DownloadReports reports;
        DownloadProgress progress;
        // Whether the game screen has said that it stalled; under the running downloads' lock.
        bool stallShown = false;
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
    // screen. stalled(download, watchers) once for each that has not, the first time it is seen
    // so, with the watchers it had, which it has no more. Both
    // run under this object's lock, so must call nothing of it.
    template <typename Shown, typename Stalled>
    void VisitShown(TimePoint now, Shown&& shown, Stalled&& stalled) {
        const std::lock_guard<std::mutex> lock(mutex);
        for (const auto& download : counted) {
            if (download->state.load(std::memory_order_relaxed) != Download::State::kCounting) {
                continue;
            }
            if (!download->reports.IsSilent(now, stallLimit)) {
                shown(*download);
            } else if (!download->stallShown) {
                download->stallShown = true;
                // Told once: whatever it does later, its pages have their answer.
                stalled(*download, std::exchange(download->watchers, {}));
            }
        }
    }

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
    // Under the lock.
    static void Watch(Download& download, const std::shared_ptr<RequestReport>& report);

    const std::size_t maxDownloads;
    const std::chrono::steady_clock::duration stallLimit;
    // Written by the server thread as downloads start and are dropped, and by HTTP threads as
    // they end; read by the game thread every frame. In the order they started, at most
    // maxDownloads of them.
    std::mutex mutex;
    std::vector<std::shared_ptr<Download>> counted;
};

}  // namespace tarnwick
