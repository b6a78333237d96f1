/*
 * Brings the cache down to its byte limit and tells the outcome in one console line. TrimCache
 * does the removing and calls back for two decisions, which ids to spare and whether to stop; its
 * result is then put into words. When nothing was removed and nothing resisted removal, no line is
 * said.
 */
#include "replay/cache/TrimmingJob.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "log/PrintableText.h"
#include "replay/common/ByteSizes.h"

namespace tarnwick {

namespace {

// The ids of removed replays as one console line names them: a few, then how many more.
std::string NamesOf(const std::vector<std::string>& ids) {
    constexpr std::size_t kMostNamed = 10;
    std::string names;
    for (std::size_t at = 0; at < ids.size() && at < kMostNamed; ++at) {
        names += (at == 0 ? "" : ", ") + PrintableText(ids[at]);
    }
    // With 12 ids, ten are named and " and 2 more" follows; with exactly 10, nothing is added.
    if (ids.size() > kMostNamed) {
        names += fmt::format(" and {} more", ids.size() - kMostNamed);
    }
    return names;
}

}  // namespace

void RunTrimmingJob(CacheJobs& jobs, const std::vector<std::string>& storedNow,
                    std::vector<CachedReplay>& replays) {
    const std::uintmax_t most = jobs.rules.limitBytes();
    // A limit of 0 means no limit, so the listing stays as it is.
    if (most == 0) {
        return;
    }
    const CacheTrimming trimming = TrimCache(
        jobs.folder, replays, most,
        [&](const std::string& id) {
            // Answered at the moment of the call, not from a list made beforehand, so a download
            // or a store that came after storedNow was gathered still spares its replay.
            return std::find(storedNow.begin(), storedNow.end(), id) != storedNow.end() ||
                   jobs.StoredSince(id) || jobs.rules.isDownloading(id);
        },
        [&jobs] { return jobs.Stopping(); });
    const std::string limitText = ReadableSize(most);
    // Built in either case but used only where kept is above 0. The first failure's reason stands
    // for all the files kept.
    const std::string keptText =
        fmt::format("kept {} that could not be removed (the game may have them open): {}",
                    trimming.kept, PrintableErrorText(trimming.firstFailure));
    std::string line;
    if (!trimming.removedIds.empty()) {
        const std::size_t removed = trimming.removedIds.size();
        line = fmt::format(
            "Removed {} ({}) from the replay cache to keep it under its limit of {}: {}",
            removed == 1 ? std::string("the oldest replay")
                         : fmt::format("the {} oldest replays", removed),
            ReadableSize(trimming.removedBytes), limitText, NamesOf(trimming.removedIds));
        if (trimming.kept > 0) {
            line += "; " + keptText;
        }
    } else if (trimming.kept > 0) {
        line = fmt::format("Could not keep the replay cache under its limit of {}: {}", limitText,
                           keptText);
    } else {
        return;
    }
    jobs.Say(std::move(line));
}

}  // namespace tarnwick
