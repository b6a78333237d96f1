#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "replay/cache/FileChangeTime.h"

namespace tarnwick {

// One cached replay: a plain file named "{id}.replay".
struct CachedReplay {
    std::string id;  // the file's name without ".replay", as UTF-8
    std::uintmax_t bytes = 0;
    // When it was stored: a download stores by renaming, which sets the change time.
    FileChangeTime storedAt = 0;
};

// What the replay cache holds, in all.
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

// The cached replays in the folder, in no order. A missing folder holds none, and a file that
// goes while it is listed is left out. Asks stopRequested after each replay, and gives nothing
// when it says to stop. Raises a filesystem_error when the folder cannot be read.
std::optional<std::vector<CachedReplay>> ListCache(const std::filesystem::path& folder,
                                                   const std::function<bool()>& stopRequested);

CacheSummary SummaryOf(const std::vector<CachedReplay>& replays);

// What removing one replay did.
struct ReplayRemoval {
    enum class Result { kRemoved, kGone, kFailed };
    Result result = Result::kGone;
    std::uintmax_t bytes = 0;
    // Why it could not be removed, when it failed.
    std::string failure;
};

// Removes the cached replay of the id, under CacheWriteMutex, when it is still the one listed:
// with storedAt given, a replay stored anew since it was listed stays (kGone).
ReplayRemoval RemoveCachedReplay(const std::filesystem::path& folder, const std::string& id,
                                 std::optional<FileChangeTime> storedAt = std::nullopt);

// What keeping the cache under its limit did.
struct CacheTrimming {
    std::vector<std::string> removedIds;  // oldest first
    std::uintmax_t removedBytes = 0;
    std::size_t kept = 0;      // those that could not be removed
    std::string firstFailure;  // why the first of them could not; empty when none was kept
};

// Removes the oldest of the listed replays until the cache holds at most limitBytes, passing
// over those that keep(id) says to keep, and replays stored anew since they were listed; those
// removed are taken out of the listing. Stops between two removals when asked to.
CacheTrimming TrimCache(const std::filesystem::path& folder, std::vector<CachedReplay>& replays,
                        std::uintmax_t limitBytes,
                        const std::function<bool(const std::string& id)>& keep,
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
