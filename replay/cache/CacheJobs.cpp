/*
 * Publishes the jobs' result lines and tells whether a replay was stored since the worker took its
 * jobs.
 */
#include "replay/cache/CacheJobs.h"

#include <algorithm>

#include "log/Log.h"

namespace tarnwick {

void CacheJobs::Publish(std::string line, bool wishDone) {
    WriteLogLine(line);
    auto said = std::make_shared<const std::string>(std::move(line));
    const std::lock_guard<std::mutex> lock(mutex);
    outcome = std::move(said);
    busy = busy && !wishDone;
    // Stays false until a newer listing comes, so the panel won't trust rows from before the wish.
    listedSinceWish = listedSinceWish && !wishDone;
}

bool CacheJobs::StoredSince(const std::string& id) {
    const std::lock_guard<std::mutex> lock(mutex);
    return std::find(justStored.begin(), justStored.end(), id) != justStored.end();
}

}  // namespace tarnwick
