#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "replay/cache/CacheListing.h"
#include "replay/cache/CacheRules.h"

namespace tarnwick {

// What the cache's upkeep and its worker share: the player's wishes, the replays just stored,
// and what the jobs made of them. Everything but stopping is guarded by mutex: the game thread
// looks and asks, HTTP threads tell of stored downloads, the worker does the jobs and writes the
// results.
struct CacheJobs {
    CacheJobs(std::filesystem::path cacheFolder, CacheRules cacheRules)
        : folder(std::move(cacheFolder)), rules(std::move(cacheRules)) {}

    // One console line, which the panel shows too. Answer says what became of the player's
    // wish, which then is over: the panel takes the next one as soon as it shows this.
    void Say(std::string line) { Publish(std::move(line), false); }
    void Answer(std::string line) { Publish(std::move(line), true); }
    void Publish(std::string line, bool wishDone);
    bool Stopping() const { return stopping.load(std::memory_order_relaxed); }
    // Whether a download stored the replay since the worker took its jobs: the next trim keeps
    // it, and so must this one.
    bool StoredSince(const std::string& id);

    const std::filesystem::path folder;
    const CacheRules rules;
    std::mutex mutex;
    std::condition_variable wake;
    // Set once by the destructor; read by the walks after every file, without the lock.
    std::atomic<bool> stopping{false};
    bool listWanted = false;
    // The worker lists the folder now: a listing that is old asks for no other meanwhile.
    bool listingNow = false;
    bool clearWanted = false;
    std::optional<std::string> deleteWanted;
    // Replays stored since the last trim, which it keeps; at most CacheUpkeep::kMostJustStored.
    std::vector<std::string> justStored;
    bool busy = false;
    // A listing was published since the last wish was done.
    bool listedSinceWish = true;
    // The worker has left its loop.
    bool ended = false;
    // A listing failed: said once, until one succeeds again.
    bool listFailing = false;
    // The worker could not be started: said once, and nothing more is asked of it.
    bool workerFailed = false;
    std::shared_ptr<const CacheListing> listing;
    // The listing before it, which a frame may still be showing.
    std::shared_ptr<const CacheListing> replaced;
    // Listings the panel showed for longer and let go of, for the worker to free; one or two,
    // as the panel lets go of each at most once and the worker frees them at every job.
    std::vector<std::shared_ptr<const CacheListing>> letGo;
    std::chrono::steady_clock::time_point listedAt;
    std::shared_ptr<const std::string> outcome;
};

}  // namespace tarnwick
