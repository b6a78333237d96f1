#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "replay/cache/CacheListing.h"
#include "replay/cache/CacheRules.h"

namespace tarnwick {

struct CacheJobs;

// Keeps a listing of the replay cache for the settings panel, which looks at it every frame on
// the game thread, and does what the player asks of the cache: emptying it, deleting one
// replay; and after each stored download keeps it under its limit. The folder is read and
// written on a thread of its own, started with the first job: a frame never waits for the file
// system, however many replays the cache holds, and neither does the unload.
class CacheUpkeep {
public:
    // How old a listing may grow while the panel is shown before the folder is listed again,
    // so that replays added or removed by hand show within a few seconds.
    static constexpr std::chrono::seconds kRelistAfter{3};
    // How long the destructor waits for the worker to notice the stop. The walks look for it
    // after every file, which takes microseconds on a local disk; a folder on a slow or
    // unreachable network drive may hold one file's step for as long as the network takes, and
    // the game unloads its plugins on its own thread, so past this the worker is left to end
    // by itself.
    static constexpr std::chrono::milliseconds kStopWait{50};
    // Replays stored one after the other while the worker is held up are all kept by the trim
    // that follows; the oldest of more than these are no longer just stored.
    static constexpr std::size_t kMostJustStored = 8;

    struct View {
        // Nothing until the first listing; shared, so that a frame copies no rows.
        std::shared_ptr<const CacheListing> listing;
        // Emptying the cache or deleting a replay: the panel takes no other such wish meanwhile.
        bool busy = false;
        // What the player's last wish, or the last trim, did; nothing before the first.
        std::shared_ptr<const std::string> outcome;
        // No wish waits, and the listing was made after the last one was done: a replay
        // deleted is gone from it, one whose deletion was refused is still in it.
        bool settled = true;
    };

    // What the worker asks as it trims and deletes.
    using Rules = CacheRules;

    CacheUpkeep(std::filesystem::path cacheFolder, Rules cacheRules);
    CacheUpkeep(const CacheUpkeep&) = delete;
    CacheUpkeep& operator=(const CacheUpkeep&) = delete;
    // Stops the job in progress between two files, waits for that for kStopWait at the most,
    // and leaves a worker still caught in the file system to end by itself.
    ~CacheUpkeep();

    const std::filesystem::path& Folder() const;

    // The latest listing; asks for another when there is none or it has grown old. Game
    // thread, every frame: it copies a few words under the lock and returns.
    View Look();
    // The panel is done with a listing it went on showing after a newer one came: it is freed
    // on the worker, at its next job, as a frame must not free thousands of rows. Game thread.
    void LetGo(std::shared_ptr<const CacheListing> listing);
    // A download stored this replay: the oldest others go while the cache holds more than its
    // limit, never this one nor one that downloads, and the folder is listed anew. Any thread;
    // returns at once.
    void Stored(const std::string& id);
    // Asks for the cached replays to be removed, with one console line of what was removed and
    // what was kept. Any thread; returns at once; nothing while busy.
    void Clear();
    // Asks for the one replay to be removed, unless it downloads. Any thread; returns at once;
    // nothing while busy. Whether the wish was taken.
    bool Delete(const std::string& id);

private:
    // Shared with the worker, which may outlive this object when the file system holds it.
    const std::shared_ptr<CacheJobs> jobs;
    // Started by the first job; joined or left to end by the destructor, the only place that
    // ends it. Touched under the jobs' lock.
    std::thread worker;
};

}  // namespace tarnwick
