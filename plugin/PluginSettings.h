#pragma once

#include <string_view>

#include "replay/download/ReplaySite.h"

namespace tarnwick {

// Console variable: whether the game window comes to the front when a replay is requested.
// "frong" is kept as it is: users' configurations and scripts name the variable so.
inline constexpr char kBringToFrontSetting[] = "tarnwick_replay_player_bring_to_frong";
// Console variable: host name or address (and optional port) of the replay website. Replays
// are downloaded from it, and only its pages may talk to the plugin.
inline constexpr char kReplaySiteSetting[] = "tarnwick_replay_player_site";
inline constexpr char kDefaultReplaySite[] = "tarnwick.com";
// Console variable: how many megabytes (of 1,000,000 bytes, as the panel counts) the replay
// cache may hold; the oldest replays go after a download that passes it. 0 for no limit.
inline constexpr char kCacheLimitSetting[] = "tarnwick_replay_player_cache_limit_mb";
inline constexpr char kDefaultCacheLimit[] = "2048";

// Whether a page's Origin header names the replay website; host names ignore letter case.
bool IsReplaySiteOrigin(std::string_view origin, const ReplaySite& site);

}  // namespace tarnwick
