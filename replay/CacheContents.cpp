#include "replay/CacheContents.h"

#include <system_error>
#include <vector>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// The cached replays of the folder, one call of visit each, with its size, until visit returns
// false. A folder that does not exist yet has none.
template <typename Visit>
void ForEachCachedReplay(const fs::path& folder, Visit&& visit) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error == std::errc::no_such_file_or_directory) {
        return;
    }
    if (error) {
        throw fs::filesystem_error("directory_iterator", folder, error);
    }
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::directory_entry& entry = *entries;
        // Only plain files: a link or a folder of that name was not put there by a download.
        if (entry.path().extension() != ".replay" || entry.is_symlink(error) ||
            !entry.is_regular_file(error)) {
            continue;
        }
        const std::uintmax_t size = entry.file_size(error);
        if (!error && !visit(entry, size)) {  // with an error, it went while the folder was read
            return;
        }
    }
    if (error) {
        throw fs::filesystem_error("directory_iterator", folder, error);
    }
}

}  // namespace

std::optional<CacheSummary> SummarizeCache(const fs::path& folder,
                                           const std::function<bool()>& stopRequested) {
    CacheSummary summary;
    bool stopped = false;
    ForEachCachedReplay(folder, [&](const fs::directory_entry&, std::uintmax_t size) {
        stopped = stopRequested();
        ++summary.replays;
        summary.bytes += size;
        return !stopped;
    });
    if (stopped) {
        return std::nullopt;
    }
    return summary;
}

CacheClearing ClearCache(const fs::path& folder, const std::function<bool()>& stopRequested) {
    struct Listed {
        fs::path path;
        std::uintmax_t size;
        fs::file_time_type written;
    };
    // Listed first, then removed one at a time under the write lock, so that a download that
    // ends meanwhile waits for one removal at most, not for the whole folder.
    std::vector<Listed> listed;
    CacheClearing clearing;
    ForEachCachedReplay(folder, [&](const fs::directory_entry& entry, std::uintmax_t size) {
        if (stopRequested()) {
            clearing.stopped = true;
            return false;
        }
        std::error_code error;
        const fs::file_time_type written = entry.last_write_time(error);
        if (!error) {  // with an error, it went while the folder was read
            listed.push_back({entry.path(), size, written});
        }
        return true;
    });
    if (clearing.stopped) {
        return clearing;
    }
    for (const Listed& replay : listed) {
        if (stopRequested()) {
            clearing.stopped = true;
            break;
        }
        std::error_code error;
        {
            const std::lock_guard<std::mutex> storing(CacheWriteMutex());
            // A replay stored under this name since the listing is another file, which the
            // user has not seen in the panel's line: it stays.
            std::error_code changed;
            if (fs::file_size(replay.path, changed) != replay.size || changed ||
                fs::last_write_time(replay.path, changed) != replay.written || changed) {
                continue;
            }
            fs::remove(replay.path, error);
        }
        if (!error) {
            ++clearing.removed;
            clearing.removedBytes += replay.size;
        } else if (clearing.kept++ == 0) {
            clearing.firstFailure = fs::filesystem_error("remove", replay.path, error).what();
        }
    }
    return clearing;
}

std::mutex& CacheWriteMutex() {
    // Never destroyed: a host may finish a download while the process exits.
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

}  // namespace tarnwick
