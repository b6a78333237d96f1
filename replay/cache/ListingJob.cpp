#include "replay/cache/ListingJob.h"

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "log/Log.h"
#include "log/PrintableText.h"
#include "replay/cache/CacheContents.h"
#include "replay/cache/TrimmingJob.h"

namespace tarnwick {

void RunListingJob(CacheJobs& jobs, const std::vector<std::string>& storedNow) {
    try {
        std::optional<std::vector<CachedReplay>> replays =
            ListCache(jobs.folder, [&jobs] { return jobs.Stopping(); });
        if (!replays) {
            return;
        }
        if (!storedNow.empty()) {
            RunTrimmingJob(jobs, storedNow, *replays);
        }
        auto listed = std::make_shared<const CacheListing>(MakeCacheListing(std::move(*replays)));
        // The listing before the one replaced goes here, off the lock and off the game
        // thread: a frame copies the listing it shows, and the one a frame may still hold is
        // the one replaced, never that one (the panel hands older ones back through LetGo).
        // Freeing thousands of rows would hold up a frame.
        std::shared_ptr<const CacheListing> stale;
        const std::lock_guard<std::mutex> lock(jobs.mutex);
        stale = std::exchange(jobs.replaced, std::exchange(jobs.listing, std::move(listed)));
        jobs.listedAt = std::chrono::steady_clock::now();
        jobs.listedSinceWish = true;
        jobs.listFailing = false;
    } catch (const std::exception& error) {
        {
            const std::lock_guard<std::mutex> lock(jobs.mutex);
            // Looked at again a few seconds on, as if listed: a folder that cannot be read
            // would otherwise be tried every frame.
            jobs.listedAt = std::chrono::steady_clock::now();
            if (std::exchange(jobs.listFailing, true)) {
                return;
            }
        }
        WriteLog("Could not count the cached replays: {}", PrintableErrorText(error.what()));
    }
}

}  // namespace tarnwick
