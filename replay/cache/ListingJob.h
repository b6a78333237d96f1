#pragma once

#include <string>
#include <vector>

#include "replay/cache/CacheJobs.h"

namespace tarnwick {

// Lists the folder for the panel, after trimming it to its limit when replays were just stored:
// one walk of the folder for both. Worker thread.
void RunListingJob(CacheJobs& jobs, const std::vector<std::string>& storedNow);

}  // namespace tarnwick
