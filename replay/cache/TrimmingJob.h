#pragma once

#include <string>
#include <vector>

#include "replay/cache/CacheContents.h"
#include "replay/cache/CacheJobs.h"

namespace tarnwick {

// Removes the oldest of the listed replays while the cache holds more than its limit, never one
// stored now or since, nor one that downloads, with one console line of what went and what could
// not; those removed are taken out of the listing. Worker thread.
void RunTrimmingJob(CacheJobs& jobs, const std::vector<std::string>& storedNow,
                    std::vector<CachedReplay>& replays);

}  // namespace tarnwick
