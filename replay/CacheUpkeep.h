#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "replay/CacheContents.h"

namespace tarnwick {

// Keeps a summary of the replay cache for the settings panel, which looks at it every frame on
// the game thread, and empties the cache when the user asks. The folder is read and emptied on
// a thread of its own, started with the first job: a frame never waits for the file system,
// however many replays the cache holds, and neither does the unload.
class CacheUpkeep {
public:
    // How old a summary may grow while the panel is shown before the folder is counted again,
    // so that replays added or removed by hand show within a few seconds.
    static constexpr std::chrono::seconds kRecountAfter{3};
    // How long the destructor waits for the worker to notice the stop. The walks look for it
    // after every file, which takes microseconds on a local disk; a folder on a slow or
    // unreachable network drive may hold one file's step for as long as the network takes, and
    // the game unloads its plugins on its own thread, so past this the worker is left to end
    // by itself.
    static constexpr std::chrono::milliseconds kStopWait{50};

    struct View {
        std::optional<CacheSummary> summary;  // nothing until the first count
        bool clearing = false;
    };

    explicit CacheUpkeep(std::filesystem::path cacheFolder);
    CacheUpkeep(const CacheUpkeep&) = delete;
    CacheUpkeep& operator=(const CacheUpkeep&) = delete;
    // Stops the job in progress between two files, waits for that for kStopWait at the most,
    // and leaves a worker still caught in the file system to end by itself.
    ~CacheUpkeep();

    const std::filesystem::path& Folder() const;

    // The latest summary; asks for a count when there is none or it has grown old. Game thread,
    // every frame: it copies a few words under the lock and returns.
    View Look();
    // Asks for a count, after a download was stored. Any thread; returns at once.
    void Recount();
    // Asks for the cached replays to be removed, with one console line of what was removed and
    // what was kept. Any thread; returns at once; nothing more while a clearing runs.
    void Clear();

private:
    struct Jobs;

    // Shared with the worker, which may outlive this object when the file system holds it.
    const std::shared_ptr<Jobs> jobs;
    // Started by the first job; joined or left to end by the destructor, the only place that
    // ends it. Touched under the jobs' lock.
    std::thread worker;
};

}  // namespace tarnwick
