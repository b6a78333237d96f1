#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace tarnwick {

// What the replay cache holds: its cached replays, the plain files named "{id}.replay".
struct CacheSummary {
    std::size_t replays = 0;
    std::uintmax_t bytes = 0;
};

// What emptying the cache did.
struct CacheClearing {
    std::size_t removed = 0;
    std::uintmax_t removedBytes = 0;
    // Replays whose removal failed: on Windows a file that the game has open cannot be deleted.
    std::size_t kept = 0;
    // Why the first of them could not be removed; empty when none was kept.
    std::string firstFailure;
    // Stopped before the end, when asked to.
    bool stopped = false;
};

// Counts the cached replays in the folder. A missing folder holds none, and a file that goes
// while it is counted is left out. Asks stopRequested after each replay, and gives nothing when
// it says to stop. Raises a filesystem_error when the folder cannot be read.
std::optional<CacheSummary> SummarizeCache(const std::filesystem::path& folder,
                                           const std::function<bool()>& stopRequested);

// Removes the cached replays from the folder and nothing else: partial downloads and whatever
// else the folder holds stay. Takes the write lock for a tick of the file system's clock, then
// lists the replays, then removes them one at a time, each under CacheWriteMutex; a replay stored
// from that tick on stays, under a name of its own or one that was listed. A replay that cannot
// be removed is kept and counted, once; it is not tried again. Asks stopRequested before each
// replay it lists and before each it removes, and stops when it says so. Raises a
// filesystem_error when the folder cannot be read or written.
CacheClearing ClearCache(const std::filesystem::path& folder,
                         const std::function<bool()>& stopRequested);

// Held while a finished download is put into the cache and while one replay is removed from it,
// so that a replay stored while the cache is being emptied is never taken for a listed one.
// Process-wide: every plugin object of this library stores into the same folder.
std::mutex& CacheWriteMutex();

}  // namespace tarnwick
