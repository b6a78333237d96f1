#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "replay/CacheContents.h"

namespace tarnwick {

// Keeps a summary of the replay cache for the settings panel, which looks at it every frame on
// the game thread, and empties the cache when the user asks. The folder is read and emptied on
// a thread of its own, started with the first job: a frame never waits for the file system,
// however many replays the cache holds.
class CacheUpkeep {
public:
    // How old a summary may grow while the panel is shown before the folder is counted again,
    // so that replays added or removed by hand show within a few seconds.
    static constexpr std::chrono::seconds kRecountAfter{3};

    struct View {
        std::optional<CacheSummary> summary;  // nothing until the first count
        bool clearing = false;
    };

    explicit CacheUpkeep(std::filesystem::path cacheFolder);
    CacheUpkeep(const CacheUpkeep&) = delete;
    CacheUpkeep& operator=(const CacheUpkeep&) = delete;
    // Waits for the job in progress; a clearing stops between two files.
    ~CacheUpkeep();

    const std::filesystem::path& Folder() const { return folder; }

    // The latest summary; asks for a count when there is none or it has grown old. Game thread,
    // every frame: it copies a few words under the lock and returns.
    View Look();
    // Asks for a count, after a download was stored. Any thread; returns at once.
    void Recount();
    // Asks for the cached replays to be removed, with one console line of what was removed and
    // what was kept. Any thread; returns at once; nothing more while a clearing runs.
    void Clear();

private:
    // Under mutex: hands a job to the worker, starting it first if need be.
    void WakeWorker(std::unique_lock<std::mutex>& lock);
    void Work();
    void Count();
    void Empty();

    // Set at construction, never changed.
    const std::filesystem::path folder;

    // Everything below is guarded by mutex: the game thread looks and asks, HTTP threads ask
    // for counts, the worker does the jobs and writes the results.
    std::mutex mutex;
    std::condition_variable wake;
    bool countWanted = false;
    bool clearWanted = false;
    bool clearing = false;
    bool stopping = false;
    // A count failed: said once, until a count succeeds again.
    bool countFailing = false;
    // The worker could not be started: said once, and nothing more is asked of it.
    bool workerFailed = false;
    std::optional<CacheSummary> summary;
    std::chrono::steady_clock::time_point countedAt;
    // Joined by the destructor, the only place that ends it.
    std::thread worker;
};

}  // namespace tarnwick
