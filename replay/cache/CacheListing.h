#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "replay/cache/CacheContents.h"

namespace tarnwick {

// One cached replay as the settings panel lists it, its texts made off the game thread.
struct ListedReplay {
    std::string id;  // what Play and Delete act on
    // Its id as shown (printable, and cut where it is long), its size and when it was stored,
    // in the player's local time, in columns of characters that line up in a fixed-width font:
    // "demo-001                    10.5 MB  2026-12-17 22:31".
    std::string row;
};

// What the cache holds, as the settings panel shows it: its replays newest first, and its
// totals.
struct CacheListing {
    std::vector<ListedReplay> replays;
    CacheSummary summary;
    // Positions in replays, ordered by id: a frame asks whether a replay is still listed
    // without walking thousands of rows.
    std::vector<std::size_t> byId;

    bool Holds(const std::string& id) const;
};

CacheListing MakeCacheListing(std::vector<CachedReplay> replays);

// "2026-12-17 22:31": a calendar time in the local time zone.
std::string LocalDateTime(std::time_t time);

}  // namespace tarnwick
