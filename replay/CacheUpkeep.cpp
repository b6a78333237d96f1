#include "replay/CacheUpkeep.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

#include "log/Log.h"
#include "log/PrintableText.h"
#include "replay/ByteSizes.h"

namespace tarnwick {

namespace fs = std::filesystem;

// What the owner and the worker share. Everything but stopping is guarded by mutex: the game
// thread looks and asks, HTTP threads ask for counts, the worker does the jobs and writes the
// results.
struct CacheUpkeep::Jobs {
    explicit Jobs(fs::path cacheFolder) : folder(std::move(cacheFolder)) {}

    // Under mutex: hands a job to the worker, starting it first if need be. Returns with the
    // lock let go.
    void WakeWorker(std::unique_lock<std::mutex>& lock, std::thread& workerThread,
                    const std::shared_ptr<Jobs>& self);
    // The worker's loop; it keeps the jobs alive.
    static void Work(const std::shared_ptr<Jobs>& self);
    void Count();
    // Whether the folder was emptied to the end.
    bool Empty();
    bool Stopping() const { return stopping.load(std::memory_order_relaxed); }

    const fs::path folder;
    std::mutex mutex;
    std::condition_variable wake;
    // Set once by the destructor; read by the walks after every file, without the lock.
    std::atomic<bool> stopping{false};
    bool countWanted = false;
    bool clearWanted = false;
    bool clearing = false;
    // The worker has left its loop.
    bool ended = false;
    // A count failed: said once, until a count succeeds again.
    bool countFailing = false;
    // The worker could not be started: said once, and nothing more is asked of it.
    bool workerFailed = false;
    std::optional<CacheSummary> summary;
    std::chrono::steady_clock::time_point countedAt;
};

CacheUpkeep::CacheUpkeep(fs::path cacheFolder)
    : jobs(std::make_shared<Jobs>(std::move(cacheFolder))) {}

CacheUpkeep::~CacheUpkeep() {
    std::unique_lock<std::mutex> lock(jobs->mutex);
    jobs->stopping = true;
    jobs->wake.notify_all();
    if (!worker.joinable()) {
        return;
    }
    if (jobs->wake.wait_for(lock, kStopWait, [this] { return jobs->ended; })) {
        lock.unlock();
        worker.join();
    } else {
        // The library stays in the process once loaded, so the worker's code does too, and it
        // holds the jobs it still reads.
        worker.detach();
    }
}

const fs::path& CacheUpkeep::Folder() const { return jobs->folder; }

CacheUpkeep::View CacheUpkeep::Look() {
    std::unique_lock<std::mutex> lock(jobs->mutex);
    // Copied before the worker is woken: waking it lets go of the lock.
    View view{jobs->summary, jobs->clearing};
    const bool old =
        !jobs->summary || std::chrono::steady_clock::now() - jobs->countedAt >= kRecountAfter;
    if (old && !jobs->countWanted && !jobs->clearing) {
        jobs->countWanted = true;
        jobs->WakeWorker(lock, worker, jobs);
    }
    return view;
}

void CacheUpkeep::Recount() {
    std::unique_lock<std::mutex> lock(jobs->mutex);
    jobs->countWanted = true;
    jobs->WakeWorker(lock, worker, jobs);
}

void CacheUpkeep::Clear() {
    std::unique_lock<std::mutex> lock(jobs->mutex);
    if (jobs->clearing) {
        return;
    }
    jobs->clearWanted = true;
    jobs->clearing = true;
    jobs->WakeWorker(lock, worker, jobs);
}

void CacheUpkeep::Jobs::WakeWorker(std::unique_lock<std::mutex>& lock, std::thread& workerThread,
                                   const std::shared_ptr<Jobs>& self) {
    if (!workerThread.joinable() && !workerFailed) {
        try {
            workerThread = std::thread(&Jobs::Work, self);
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

void CacheUpkeep::Jobs::Work(const std::shared_ptr<Jobs>& self) {
    Jobs& jobs = *self;
    std::unique_lock<std::mutex> lock(jobs.mutex);
    while (true) {
        jobs.wake.wait(lock,
                       [&] { return jobs.Stopping() || jobs.countWanted || jobs.clearWanted; });
        if (jobs.Stopping()) {
            break;
        }
        const bool empty = std::exchange(jobs.clearWanted, false);
        jobs.countWanted = false;
        lock.unlock();
        // A clearing stopped by the unload is followed by no count: nobody looks any more.
        if (!empty || jobs.Empty()) {
            jobs.Count();
        }
        lock.lock();
        if (empty) {
            jobs.clearing = false;
        }
    }
    jobs.ended = true;
    lock.unlock();
    jobs.wake.notify_all();
}

void CacheUpkeep::Jobs::Count() {
    try {
        const std::optional<CacheSummary> counted =
            SummarizeCache(folder, [this] { return Stopping(); });
        if (!counted) {
            return;
        }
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

bool CacheUpkeep::Jobs::Empty() {
    CacheClearing outcome;
    try {
        // The game waits for the worker when it unloads the plugin: the rest of the files can
        // go another time.
        outcome = ClearCache(folder, [this] { return Stopping(); });
    } catch (const std::exception& error) {
        WriteLog("Could not clear the replay cache: {}", PrintableErrorText(error.what()));
        return true;
    }
    if (outcome.stopped) {
        WriteLog("Stopped clearing the replay cache as the plugin unloads: removed {} replays ({})",
                 outcome.removed, ReadableSize(outcome.removedBytes));
        return false;
    }
    if (outcome.kept == 0) {
        WriteLog("Cleared the replay cache: removed {} replays ({})", outcome.removed,
                 ReadableSize(outcome.removedBytes));
        return true;
    }
    WriteLog(
        "Cleared the replay cache: removed {} replays ({}), kept {} that could not be removed "
        "(the game may have them open): {}",
        outcome.removed, ReadableSize(outcome.removedBytes), outcome.kept,
        PrintableErrorText(outcome.firstFailure));
    return true;
}

}  // namespace tarnwick
