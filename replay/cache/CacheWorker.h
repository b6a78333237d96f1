#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "replay/cache/CacheJobs.h"

namespace tarnwick {

// Under the jobs' lock: hands a job to the cache's worker, starting it first if need be. Returns
// with the lock let go. The worker keeps the jobs alive: it may outlive the upkeep that started
// it when the file system holds it up.
void WakeCacheWorker(const std::shared_ptr<CacheJobs>& jobs, std::unique_lock<std::mutex>& lock,
                     std::thread& worker);

}  // namespace tarnwick
