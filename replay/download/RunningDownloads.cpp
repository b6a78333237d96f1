/*
 * Keeps a list of counted downloads in start order, guarded by one mutex that also covers each
 * download's state and watchers. TryStart adds or joins an entry; the completion calls BeginEnding
 * before it uses the file and Finish when it is over, while DropStalled and Drop take out entries
 * that are not ending. A dropped download outlives its entry through the shared pointers others
 * hold, and its state tells its completion so.
 */
#include "replay/download/RunningDownloads.h"

#include <algorithm>
#include <utility>

namespace tarnwick {

RunningDownloads::Download::Download(std::string trimmedId, TimePoint started)
    : id(std::move(trimmedId)), reports(started) {}

RunningDownloads::RunningDownloads(std::size_t limit, std::chrono::steady_clock::duration stall)
    : maxDownloads(limit), stallLimit(stall) {}

std::vector<std::shared_ptr<RunningDownloads::Download>> RunningDownloads::DropStalled(
    TimePoint now) {
    std::vector<std::shared_ptr<Download>> dropped;
    const std::lock_guard<std::mutex> lock(mutex);
    for (auto entry = counted.begin(); entry != counted.end();) {
        Download& download = **entry;
        // Relaxed order is enough here because the mutex already orders every change of state; a
        // download in kEnding is passed over however long it has been silent.
        if (download.state.load(std::memory_order_relaxed) == Download::State::kCounting &&
            download.reports.IsSilent(now, stallLimit)) {
            download.state.store(Download::State::kDropped, std::memory_order_relaxed);
            // The pointer moves out before the erase, so the download stays alive in dropped. Its
            // watchers stay with it, unlike in Drop, until Finish takes them.
            dropped.push_back(std::move(*entry));
            entry = counted.erase(entry);
        } else {
            ++entry;
        }
    }
    return dropped;
}

RunningDownloads::Attempt RunningDownloads::TryStart(const std::string& trimmedId, TimePoint now,
                                                     const std::shared_ptr<RequestReport>& report) {
    const std::lock_guard<std::mutex> lock(mutex);
    const auto running = std::find_if(counted.begin(), counted.end(), [&](const auto& download) {
        return download->Id() == trimmedId;
    });
    // Joining comes before the limit: with a limit of 2 and downloads A and B counted, another
    // request for A joins it, while one for C is refused.
    if (running != counted.end()) {
        return {Start::kJoined, *running, Watch(**running, report)};
    }
    if (counted.size() >= maxDownloads) {
        return {Start::kRefused, nullptr, report};
    }
    auto download = std::make_shared<Download>(trimmedId, now);
    counted.push_back(download);
    return {Start::kStarted, download, Watch(*download, report)};
}

bool RunningDownloads::IsRunning(const std::string& trimmedId) {
    const std::lock_guard<std::mutex> lock(mutex);
    return std::any_of(counted.begin(), counted.end(),
                       [&](const auto& download) { return download->Id() == trimmedId; });
}

std::shared_ptr<RequestReport> RunningDownloads::Watch(
    Download& download, const std::shared_ptr<RequestReport>& report) {
    if (!report) {
        return nullptr;
    }
    // One page's requests for one replay share one report: its progress goes to the page once,
    // its end once for each request, and a download's watchers are at most its pages however
    // often each asks.
    const auto told = std::find_if(
        download.watchers.begin(), download.watchers.end(),
        [&](const auto& watcher) { return watcher->Connection() == report->Connection(); });
    if (told != download.watchers.end()) {
        (*told)->JoinedAgain();
        return *told;
    }
    download.watchers.push_back(report);
    return report;
}

std::optional<std::vector<std::shared_ptr<RequestReport>>> RunningDownloads::Drop(
    Download& download) {
    const std::lock_guard<std::mutex> lock(mutex);
    // Matched by address, not by id, since a newer download of the same replay may be counted by
    // now.
    const auto entry = std::find_if(counted.begin(), counted.end(), [&](const auto& counting) {
        return counting.get() == &download;
    });
    if (entry == counted.end() ||
        download.state.load(std::memory_order_relaxed) != Download::State::kCounting) {
        return std::nullopt;
    }
    // The caller must hold its own share of the download: this erase may release another, and
    // DropCounted still writes to it.
    counted.erase(entry);
    return DropCounted(download);
}

std::vector<std::shared_ptr<RequestReport>> RunningDownloads::DropCounted(Download& download) {
    download.state.store(Download::State::kDropped, std::memory_order_relaxed);
    // Leaves the list empty, so a later Finish returns no watcher a second time.
    return std::exchange(download.watchers, {});
}

bool RunningDownloads::BeginEnding(Download& download) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (download.state.load(std::memory_order_relaxed) == Download::State::kDropped) {
        return false;
    }
    download.state.store(Download::State::kEnding, std::memory_order_relaxed);
    return true;
}

std::vector<std::shared_ptr<RequestReport>> RunningDownloads::Finish(Download& download) {
    const std::lock_guard<std::mutex> lock(mutex);
    const auto entry = std::find_if(counted.begin(), counted.end(), [&](const auto& counting) {
        return counting.get() == &download;
    });
    // A download dropped earlier has no entry left, and a second call is harmless: it finds
    // nothing and returns an empty list.
    if (entry != counted.end()) {
        counted.erase(entry);
    }
    return std::exchange(download.watchers, {});
}

RunningDownloads::FinishGuard::FinishGuard(std::shared_ptr<RunningDownloads> runningDownloads,
                                           std::shared_ptr<Download> startedDownload)
    : running(std::move(runningDownloads)), download(std::move(startedDownload)) {}

// Discards the watchers Finish returns, so whoever must tell them calls Finish first. Finish locks
// the mutex, so a guard must not go while its thread holds it.
RunningDownloads::FinishGuard::~FinishGuard() { running->Finish(*download); }

}  // namespace tarnwick
