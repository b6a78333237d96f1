#pragma once

#include "replay/cache/CacheJobs.h"

namespace tarnwick {

// Removes the cached replays, as the player asked, and answers the wish with what was removed
// and what was kept. Whether the folder was emptied to the end: the unload may stop it. Worker
// thread.
bool RunClearingJob(CacheJobs& jobs);

}  // namespace tarnwick
