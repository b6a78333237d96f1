#include "replay/cache/CacheWorker.h"

#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "log/Log.h"
#include "replay/cache/ClearingJob.h"
#include "replay/cache/DeletingJob.h"
#include "replay/cache/ListingJob.h"

namespace tarnwick {

namespace {

// The worker's loop; it keeps the jobs alive.
void Work(const std::shared_ptr<CacheJobs>& self) {
    CacheJobs& jobs = *self;
    std::unique_lock<std::mutex> lock(jobs.mutex);
    while (true) {
        jobs.wake.wait(lock, [&] {
            return jobs.Stopping() || jobs.listWanted || jobs.clearWanted || jobs.deleteWanted ||
                   !jobs.justStored.empty();
        });
        if (jobs.Stopping()) {
            break;
        }
        const bool empty = std::exchange(jobs.clearWanted, false);
        const std::optional<std::string> removed = std::exchange(jobs.deleteWanted, std::nullopt);
        const std::vector<std::string> stored = std::exchange(jobs.justStored, {});
        std::vector<std::shared_ptr<const CacheListing>> shownLonger =
            std::exchange(jobs.letGo, {});
        jobs.listWanted = false;
        jobs.listingNow = true;
        lock.unlock();
        shownLonger.clear();
        // A clearing stopped by the unload is followed by nothing more: nobody looks any more.
        bool listAfter = true;
        if (empty) {
            listAfter = RunClearingJob(jobs);
        }
        if (removed) {
            RunDeletingJob(jobs, *removed);
        }
        if (listAfter) {
            RunListingJob(jobs, stored);
        }
        // The wishes were answered as they ended (Answer), so that the panel takes the next
        // one while the folder is listed.
        lock.lock();
        jobs.listingNow = false;
    }
    jobs.ended = true;
    lock.unlock();
    jobs.wake.notify_all();
}

}  // namespace

void WakeCacheWorker(const std::shared_ptr<CacheJobs>& jobs, std::unique_lock<std::mutex>& lock,
                     std::thread& worker) {
    if (!worker.joinable() && !jobs->workerFailed) {
        try {
            worker = std::thread(&Work, jobs);
        } catch (const std::system_error& error) {
            jobs->workerFailed = true;
            jobs->busy = false;
            lock.unlock();
            WriteLog("Could not start looking after the replay cache: {}", error.what());
            return;
        }
    }
    lock.unlock();
    jobs->wake.notify_one();
}

}  // namespace tarnwick
