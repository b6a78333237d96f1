#include "replay/CacheUpkeep.h"

#include <exception>
#include <system_error>
#include <utility>

#include "log/Log.h"
#include "log/PrintableText.h"

namespace tarnwick {

namespace fs = std::filesystem;

CacheUpkeep::CacheUpkeep(fs::path cacheFolder) : folder(std::move(cacheFolder)) {}

CacheUpkeep::~CacheUpkeep() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (worker.joinable()) {
        worker.join();
    }
}

CacheUpkeep::View CacheUpkeep::Look() {
    std::unique_lock<std::mutex> lock(mutex);
    const bool old = !summary || std::chrono::steady_clock::now() - countedAt >= kRecountAfter;
    if (old && !countWanted && !clearing) {
        countWanted = true;
        WakeWorker(lock);
    }
    return View{summary, clearing};
}

void CacheUpkeep::Recount() {
    std::unique_lock<std::mutex> lock(mutex);
    countWanted = true;
    WakeWorker(lock);
}

void CacheUpkeep::Clear() {
    std::unique_lock<std::mutex> lock(mutex);
    if (clearing) {
        return;
    }
    clearWanted = true;
    clearing = true;
    WakeWorker(lock);
}

void CacheUpkeep::WakeWorker(std::unique_lock<std::mutex>& lock) {
    if (!worker.joinable() && !workerFailed) {
        try {
            worker = std::thread(&CacheUpkeep::Work, this);
        } catch (const std::system_error& error) {
            workerFailed = true;
            clearing = false;
            lock.unlock();
            WriteLog("Could not start looking after the replay cache: {}", error.what());
            return;
        }
    }
    lock.unlock();
    wake.notify_one();
}

void CacheUpkeep::Work() {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
        wake.wait(lock, [this] { return stopping || countWanted || clearWanted; });
        if (stopping) {
            return;
        }
        const bool empty = std::exchange(clearWanted, false);
        countWanted = false;
        lock.unlock();
        if (empty) {
            Empty();
        }
        Count();
        lock.lock();
        if (empty) {
            clearing = false;
        }
    }
}

void CacheUpkeep::Count() {
    try {
        const CacheSummary counted = SummarizeCache(folder);
        const std::lock_guard<std::mutex> lock(mutex);
        summary = counted;
        countedAt = std::chrono::steady_clock::now();
        countFailing = false;
    } catch (const std::exception& error) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // Looked at again a few seconds on, as if counted: a folder that cannot be read
            // would otherwise be tried every frame.
            countedAt = std::chrono::steady_clock::now();
            if (std::exchange(countFailing, true)) {
                return;
            }
        }
        WriteLog("Could not count the cached replays: {}", PrintableErrorText(error.what()));
    }
}

void CacheUpkeep::Empty() {
    CacheClearing outcome;
    try {
        const std::lock_guard<std::mutex> storing(CacheWriteMutex());
        // The game waits for this when it unloads the plugin: the rest of the files can go
        // another time.
        outcome = ClearCache(folder, [this] {
            const std::lock_guard<std::mutex> lock(mutex);
            return stopping;
        });
    } catch (const std::exception& error) {
        WriteLog("Could not clear the replay cache: {}", PrintableErrorText(error.what()));
        return;
    }
    if (outcome.stopped) {
        WriteLog("Stopped clearing the replay cache as the plugin unloads: removed {} replays ({})",
                 outcome.removed, ReadableSize(outcome.removedBytes));
        return;
    }
    if (outcome.kept == 0) {
        WriteLog("Cleared the replay cache: removed {} replays ({})", outcome.removed,
                 ReadableSize(outcome.removedBytes));
        return;
    }
    WriteLog(
        "Cleared the replay cache: removed {} replays ({}), kept {} that could not be removed "
        "(the game may have them open): {}",
        outcome.removed, ReadableSize(outcome.removedBytes), outcome.kept,
        PrintableErrorText(outcome.firstFailure));
}

}  // namespace tarnwick
