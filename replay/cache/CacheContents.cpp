#include "replay/cache/CacheContents.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "replay/cache/FileChangeTime.h"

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

std::optional<std::vector<CachedReplay>> ListCache(const fs::path& folder,
                                                   const std::function<bool()>& stopRequested) {
    std::vector<CachedReplay> replays;
    bool stopped = false;
    ForEachCachedReplay(folder, [&](const fs::directory_entry& entry, std::uintmax_t size) {
        stopped = stopRequested();
        std::error_code gone;
        const FileChangeTime storedAt = ReadFileChangeTime(entry.path(), gone);
        if (!gone) {
            replays.push_back({entry.path().stem().u8string(), size, storedAt});
        }
        return !stopped;
    });
    if (stopped) {
        return std::nullopt;
    }
    return replays;
}

CacheSummary SummaryOf(const std::vector<CachedReplay>& replays) {
    CacheSummary summary;
    for (const CachedReplay& replay : replays) {
        ++summary.replays;
        summary.bytes += replay.bytes;
    }
    return summary;
}

ReplayRemoval RemoveCachedReplay(const fs::path& folder, const std::string& id,
                                 std::optional<FileChangeTime> storedAt) {
    const fs::path file = folder / fs::u8path(id + ".replay");
    ReplayRemoval removal;
    const std::lock_guard<std::mutex> storing(CacheWriteMutex());
    std::error_code gone;
    const FileChangeTime changedAt = ReadFileChangeTime(file, gone);
    if (gone || (storedAt && changedAt != *storedAt)) {
        return removal;  // removed meanwhile, or stored anew since it was listed
    }
    const fs::file_status status = fs::symlink_status(file, gone);
    const std::uintmax_t size = fs::is_regular_file(status) ? fs::file_size(file, gone) : 0;
    if (gone || !fs::is_regular_file(status)) {
        return removal;  // not a replay of ours: left as it is
    }
    std::error_code error;
    fs::remove(file, error);
    if (error) {
        removal.result = ReplayRemoval::Result::kFailed;
        removal.failure = fs::filesystem_error("remove", file, error).what();
        return removal;
    }
    removal.result = ReplayRemoval::Result::kRemoved;
    removal.bytes = size;
    return removal;
}

CacheTrimming TrimCache(const fs::path& folder, std::vector<CachedReplay>& replays,
                        std::uintmax_t limitBytes,
                        const std::function<bool(const std::string& id)>& keep,
                        const std::function<bool()>& stopRequested) {
    CacheTrimming trimming;
    std::uintmax_t held = SummaryOf(replays).bytes;
    if (held <= limitBytes) {
        return trimming;
    }
    std::vector<std::size_t> oldestFirst(replays.size());
    for (std::size_t at = 0; at < replays.size(); ++at) {
        oldestFirst[at] = at;
    }
    std::sort(oldestFirst.begin(), oldestFirst.end(), [&](std::size_t a, std::size_t b) {
        return replays[a].storedAt < replays[b].storedAt;
    });
    std::vector<bool> removed(replays.size(), false);
    for (const std::size_t at : oldestFirst) {
        const CachedReplay& replay = replays[at];
        if (held <= limitBytes) {
            break;
        }
        if (stopRequested()) {
            break;
        }
        if (keep(replay.id)) {
            continue;
        }
        const ReplayRemoval removal = RemoveCachedReplay(folder, replay.id, replay.storedAt);
        switch (removal.result) {
            case ReplayRemoval::Result::kRemoved:
                held -= std::min(held, removal.bytes);
                trimming.removedIds.push_back(replay.id);
                trimming.removedBytes += removal.bytes;
                removed[at] = true;
                break;
            case ReplayRemoval::Result::kGone:
                break;
            case ReplayRemoval::Result::kFailed:
                if (trimming.kept++ == 0) {
                    trimming.firstFailure = removal.failure;
                }
                break;
        }
    }
    std::size_t kept = 0;
    for (std::size_t at = 0; at < replays.size(); ++at) {
        if (removed[at]) {
            continue;
        }
        // Never onto itself: libstdc++ leaves a string moved onto itself empty, and the panel
        // would list the replay with no name.
        if (kept != at) {
            replays[kept] = std::move(replays[at]);
        }
        ++kept;
    }
    replays.resize(kept);
    return trimming;
}

namespace {

// Never a cached replay's name, nor a download's: it does not end in ".replay", and is no file.
constexpr const char* kClearingMarkName = "clearing.mark";

// How long a clearing waits, holding the write lock, for the file system's clock to move on:
// one tick, a few milliseconds, on the file systems a game's data folder lies on.
constexpr std::chrono::milliseconds kClockTickWait{50};

// The change time that an entry made in the folder now gets. The mark is a folder, made and
// removed at once; one left over by a crash is removed first.
FileChangeTime ChangeTimeNow(const fs::path& folder) {
    const fs::path mark = folder / kClearingMarkName;
    std::error_code error;
    fs::remove(mark, error);
    if (!fs::create_directory(mark, error)) {
        throw fs::filesystem_error("create_directory", mark,
                                   error ? error : std::make_error_code(std::errc::file_exists));
    }
    const FileChangeTime now = ReadFileChangeTime(mark, error);
    if (error) {
        throw fs::filesystem_error("change time", mark, error);
    }
    fs::remove(mark, error);
    if (error) {
        throw fs::filesystem_error("remove", mark, error);
    }
    return now;
}

}  // namespace

CacheClearing ClearCache(const fs::path& folder, const std::function<bool()>& stopRequested) {
    CacheClearing clearing;
    std::error_code missing;
    if (!fs::exists(folder, missing) && !missing) {
        return clearing;  // nothing was ever stored
    }
    // The folder is listed without the write lock, so that a download that ends meanwhile waits
    // for one removal at most, not for a walk of the whole folder. But the listing then may see
    // a replay stored while it runs, with no way to tell it from one stored before. The file
    // system's change time tells them apart: a download stores by renaming, which sets it. So,
    // under the lock, the clearing first takes the time a file changed now gets, and waits for
    // that time to move on, one tick of the file system's clock: every replay stored before has
    // an earlier change time, every one stored from then on has this one or a later, and those
    // stay, whether the listing sees them or not, under their own names or listed ones.
    FileChangeTime startedAt = 0;
    {
        const std::lock_guard<std::mutex> storing(CacheWriteMutex());
        const FileChangeTime before = ChangeTimeNow(folder);
        const auto giveUpAt = std::chrono::steady_clock::now() + kClockTickWait;
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            startedAt = ChangeTimeNow(folder);
            // Where the clock did not move within the wait (a file system of coarser times),
            // the replays stored in its last tick before the clearing stay too.
        } while (startedAt <= before && std::chrono::steady_clock::now() < giveUpAt);
    }
    std::vector<fs::path> listed;
    ForEachCachedReplay(folder, [&](const fs::directory_entry& entry, std::uintmax_t) {
        if (stopRequested()) {
            clearing.stopped = true;
            return false;
        }
        listed.push_back(entry.path());
        return true;
    });
    if (clearing.stopped) {
        return clearing;
    }
    for (const fs::path& replay : listed) {
        if (stopRequested()) {
            clearing.stopped = true;
            break;
        }
        std::uintmax_t size = 0;
        std::error_code error;
        {
            const std::lock_guard<std::mutex> storing(CacheWriteMutex());
            std::error_code gone;
            const FileChangeTime changedAt = ReadFileChangeTime(replay, gone);
            if (gone || changedAt >= startedAt) {
                continue;  // removed by hand meanwhile, or stored since the clearing began
            }
            size = fs::file_size(replay, gone);
            if (gone) {
                continue;
            }
            fs::remove(replay, error);
        }
        if (!error) {
            ++clearing.removed;
            clearing.removedBytes += size;
        } else if (clearing.kept++ == 0) {
            clearing.firstFailure = fs::filesystem_error("remove", replay, error).what();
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
