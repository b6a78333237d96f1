#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "replay/DownloadReports.h"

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

    private:
        friend class RunningDownloads;
        enum class State {
            kCounting,  // counted, and dropped once stalled
            kEnding,    // its completion runs: counted until it is over, never dropped
            kDropped,   // stalled and no longer counted: its completion discards its file
        };

        const std::string id;
        DownloadReports reports;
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
        std::shared_ptr<Download> download;  // the new download, when started
    };

    RunningDownloads(std::size_t limit, std::chrono::steady_clock::duration stallLimit);

    // The downloads that have reported no progress for the stall limit up to now stop counting;
    // they are returned, so that the caller can say so.
    std::vector<std::shared_ptr<const Download>> DropStalled(TimePoint now);
    Attempt TryStart(const std::string& trimmedId, TimePoint now);
    // The download's completion begins: true while the download counts, and it then counts until
    // it is finished, never dropped meanwhile; false when it was dropped, and what it brought is
    // to be discarded.
    bool BeginEnding(Download& download);
    // The download has ended, however: a later request for its id starts another. A download
    // dropped before leaves the counted one of its id, if any, alone.
    void Finish(const Download& download);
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
    // The downloads that count and whose completion has not begun: those whose bars are to be
    // on screen.
    std::vector<std::shared_ptr<Download>> Counting();

    std::size_t MaxDownloads() const { return maxDownloads; }

    // Finishes a started download when it goes: a download's completion holds one, so that its
    // id is released however the completion ends, an exception of a host call or of a log line
    // included. An id left counted would make every later request for it join a download that
    // has ended, and a few such ids would refuse every download.
    class FinishGuard {
    public:
        FinishGuard(std::shared_ptr<RunningDownloads> runningDownloads,
                    std::shared_ptr<const Download> startedDownload);
        ~FinishGuard();
        FinishGuard(const FinishGuard&) = delete;
        FinishGuard& operator=(const FinishGuard&) = delete;

    private:
        const std::shared_ptr<RunningDownloads> running;
        const std::shared_ptr<const Download> download;
    };

private:
    const std::size_t maxDownloads;
    const std::chrono::steady_clock::duration stallLimit;
    // Written by the server thread as downloads start and are dropped, and by HTTP threads as
    // they end.
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<Download>> counted;
};

}  // namespace tarnwick
