#pragma once

#include <string>

#include "replay/cache/CacheJobs.h"

namespace tarnwick {

// Removes the one cached replay, as the player asked, unless it downloads, and answers the
// wish. Worker thread.
void RunDeletingJob(CacheJobs& jobs, const std::string& id);

}  // namespace tarnwick
