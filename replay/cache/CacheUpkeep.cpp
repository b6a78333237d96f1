/*
 * Turns the panel's looks and wishes, and word of stored downloads, into flags and ids in the
 * shared CacheJobs, then wakes the worker that does the file work. WakeCacheWorker returns with
 * the mutex released, so it comes last in what a method does under the lock. Results come back
 * through the same object, where Look picks up the latest listing and outcome.
 */
#include "replay/cache/CacheUpkeep.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "replay/cache/CacheJobs.h"
#include "replay/cache/CacheWorker.h"

namespace tarnwick {

namespace fs = std::filesystem;

CacheUpkeep::CacheUpkeep(fs::path cacheFolder, Rules cacheRules)
    : jobs(std::make_shared<CacheJobs>(std::move(cacheFolder), std::move(cacheRules))) {}

CacheUpkeep::~CacheUpkeep() {
    std::unique_lock<std::mutex> lock(jobs->mutex);
    // Set under the lock, so that a worker between testing its condition and falling asleep cannot
    // miss the wake-up.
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
    View view{jobs->listing, jobs->busy, jobs->outcome, !jobs->busy && jobs->listedSinceWish};
    const bool old =
        !jobs->listing || std::chrono::steady_clock::now() - jobs->listedAt >= kRelistAfter;
    // Keeps frames from asking again while a listing is wanted or under way; a wish in progress is
    // followed by a listing anyway.
    if (old && !jobs->listWanted && !jobs->listingNow && !jobs->busy) {
        jobs->listWanted = true;
        WakeCacheWorker(jobs, lock, worker);
    }
    return view;
}

void CacheUpkeep::LetGo(std::shared_ptr<const CacheListing> listing) {
    const std::lock_guard<std::mutex> lock(jobs->mutex);
    jobs->letGo.push_back(std::move(listing));
}

void CacheUpkeep::Stored(const std::string& id) {
    std::unique_lock<std::mutex> lock(jobs->mutex);
    std::vector<std::string>& stored = jobs->justStored;
    // An id stored again moves to the end instead of taking a second place; a ninth different id
    // pushes out the first.
    stored.erase(std::remove(stored.begin(), stored.end(), id), stored.end());
    if (stored.size() == kMostJustStored) {
        stored.erase(stored.begin());
    }
    stored.push_back(id);
    WakeCacheWorker(jobs, lock, worker);
}

void CacheUpkeep::Clear() {
    std::unique_lock<std::mutex> lock(jobs->mutex);
    if (jobs->busy) {
        return;
    }
    jobs->clearWanted = true;
    // Set here and not by the worker, so that a second wish is refused even before the worker
    // wakes.
    jobs->busy = true;
    WakeCacheWorker(jobs, lock, worker);
}

bool CacheUpkeep::Delete(const std::string& id) {
    std::unique_lock<std::mutex> lock(jobs->mutex);
    if (jobs->busy) {
        return false;
    }
    jobs->deleteWanted = id;
    jobs->busy = true;
    WakeCacheWorker(jobs, lock, worker);
    return true;
}

}  // namespace tarnwick
