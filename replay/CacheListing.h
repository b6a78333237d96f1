#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "replay/CacheContents.h"

namespace tarnwick {

// One cached replay as the settings panel lists it, its texts made off the game thread.
struct ListedReplay {
    std::string id;      // what Play and Delete act on
    std::string name;    // the id as shown: printable, and cut where it is long
    std::string size;    // "10.5 MB"
    std::string stored;  // "2026-12-17 22:31", in the player's local time
};

// What the cache holds, as the settings panel shows it: its replays newest first, and its
// totals.
struct CacheListing {
    std::vector<ListedReplay> replays;
    CacheSummary summary;
};

CacheListing MakeCacheListing(std::vector<CachedReplay> replays);

// "2026-12-17 22:31": a calendar time in the local time zone.
std::string LocalDateTime(std::time_t time);

}  // namespace tarnwick
