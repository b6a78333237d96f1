#include "replay/cache/CacheListing.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "replay/common/ByteSizes.h"
#include "replay/common/ScreenName.h"

namespace tarnwick {

namespace {

// The id as the game screen names it, padded with spaces to the longest such name: counted in
// characters, which a fixed-width font draws equally wide, not in bytes.
std::string PaddedName(const std::string& id) {
    std::string name = ScreenName(id);
    const std::size_t characters = CharacterCount(name);
    if (characters < kMostScreenNameCharacters) {
        name.append(kMostScreenNameCharacters - characters, ' ');
    }
    return name;
}

}  // namespace

CacheListing MakeCacheListing(std::vector<CachedReplay> replays) {
    CacheListing listing;
    listing.summary = SummaryOf(replays);
    // Newest first; replays stored in one tick of the clock by id, so that the rows keep their
    // places from one listing to the next.
    std::sort(replays.begin(), replays.end(), [](const CachedReplay& a, const CachedReplay& b) {
        return a.storedAt != b.storedAt ? a.storedAt > b.storedAt : a.id < b.id;
    });
    listing.replays.reserve(replays.size());
    for (CachedReplay& replay : replays) {
        std::string row =
            fmt::format("{}  {:>9}  {}", PaddedName(replay.id), ReadableSize(replay.bytes),
                        LocalDateTime(CalendarTimeOf(replay.storedAt)));
        listing.replays.push_back({std::move(replay.id), std::move(row)});
    }
    listing.byId.resize(listing.replays.size());
    for (std::size_t at = 0; at < listing.byId.size(); ++at) {
        listing.byId[at] = at;
    }
    std::sort(listing.byId.begin(), listing.byId.end(), [&](std::size_t a, std::size_t b) {
        return listing.replays[a].id < listing.replays[b].id;
    });
    return listing;
}

bool CacheListing::Holds(const std::string& id) const {
    const auto found = std::lower_bound(
        byId.begin(), byId.end(), id,
        [this](std::size_t at, const std::string& wanted) { return replays[at].id < wanted; });
    return found != byId.end() && replays[*found].id == id;
}

std::string LocalDateTime(std::time_t time) {
    std::tm local{};
#if defined(_WIN32)
    const bool converted = localtime_s(&local, &time) == 0;
#else
    const bool converted = localtime_r(&time, &local) != nullptr;
#endif
    if (!converted) {
        return "unknown time";
    }
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min);
}

}  // namespace tarnwick
