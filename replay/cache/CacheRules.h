#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tarnwick {

// What the cache's worker asks as it trims and deletes; it may outlive the upkeep that made it,
// and calls them on its own thread.
struct CacheRules {
    // Whether a download of the id runs.
    std::function<bool(const std::string& id)> isDownloading;
    // How many bytes the cache may hold after a stored download; 0 for no limit.
    std::function<std::uintmax_t()> limitBytes;
};

}  // namespace tarnwick
