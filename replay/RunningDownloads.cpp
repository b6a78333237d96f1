/*
 * Keeps the list of counted downloads, which decides whether a request starts a transfer, joins
 * one or is refused. An entry leaves the list through DropStalled or Finish, and BeginEnding
 * shields it from the former. The list and the state changes are guarded by one mutex, which is
 * why relaxed atomic access is enough here.
 */
#include "replay/RunningDownloads.h"

#include <algorithm>
#include <utility>

namespace tarnwick {

RunningDownloads::Download::Download(std::string trimmedId, TimePoint started)
    : id(std::move(trimmedId)), reports(started) {}

RunningDownloads::RunningDownloads(std::size_t limit, std::chrono::steady_clock::duration stall)
    : maxDownloads(limit), stallLimit(stall) {}

std::vector<std::shared_ptr<const RunningDownloads::Download>> RunningDownloads::DropStalled(
    TimePoint now) {
    std::vector<std::shared_ptr<const Download>> dropped;
    const std::lock_guard<std::mutex> lock(mutex);
    for (auto entry = counted.begin(); entry != counted.end();) {
        Download& download = **entry;
        // A download whose completion has begun is passed over, however long it has been silent.
        if (download.state.load(std::memory_order_relaxed) == Download::State::kCounting &&
            download.reports.IsSilent(now, stallLimit)) {
            download.state.store(Download::State::kDropped, std::memory_order_relaxed);
            dropped.push_back(std::move(*entry));
            entry = counted.erase(entry);
        } else {
            ++entry;
        }
    }
    return dropped;
}

// Does not look for stalls itself: DropStalled has to run first for a stalled id to start afresh.
RunningDownloads::Attempt RunningDownloads::TryStart(const std::string& trimmedId, TimePoint now) {
    const std::lock_guard<std::mutex> lock(mutex);
    const bool running = std::any_of(counted.begin(), counted.end(), [&](const auto& download) {
        return download->Id() == trimmedId;
    });
    // Checked before the limit, so with 3 of 3 running a request for one of them still joins,
    // while a fourth id is refused.
    if (running) {
        return {Start::kJoined, nullptr};
    }
    if (counted.size() >= maxDownloads) {
        return {Start::kRefused, nullptr};
    }
    auto download = std::make_shared<Download>(trimmedId, now);
    counted.push_back(download);
    return {Start::kStarted, std::move(download)};
}

bool RunningDownloads::BeginEnding(Download& download) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (download.state.load(std::memory_order_relaxed) == Download::State::kDropped) {
        return false;
    }
    download.state.store(Download::State::kEnding, std::memory_order_relaxed);
    return true;
}

void RunningDownloads::Finish(const Download& download) {
    const std::lock_guard<std::mutex> lock(mutex);
    // Matched by address, not id: after a drop, a newer download of the same id may be counted and
    // must stay. Finding none is normal for a dropped one.
    const auto entry = std::find_if(counted.begin(), counted.end(), [&](const auto& counting) {
        return counting.get() == &download;
    });
    if (entry != counted.end()) {
        counted.erase(entry);
    }
}

RunningDownloads::FinishGuard::FinishGuard(std::shared_ptr<RunningDownloads> runningDownloads,
                                           std::shared_ptr<const Download> startedDownload)
    : running(std::move(runningDownloads)), download(std::move(startedDownload)) {}

// Takes the list's mutex, which is not recursive, so a guard must not go while that lock is held.
RunningDownloads::FinishGuard::~FinishGuard() { running->Finish(*download); }

}  // namespace tarnwick
