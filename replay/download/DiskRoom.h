#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tarnwick {

// Below this much free room, a volume is full for a replay whose size the site did not announce:
// replays are megabytes, and a write that failed there failed for want of room.
inline constexpr std::uintmax_t kLeastRoomForAReplay = 1000000;

// The bytes that a program which is not the administrator may still write on the folder's
// volume (the system keeps some back for its administrator); nothing when the system does not
// say, and then nothing is judged by it.
std::optional<std::uintmax_t> FreeBytesOn(const std::filesystem::path& folder);

// Whether a download of total bytes (0 while unknown), of which written are on the volume
// already, can be stored where freeBytes are left.
bool Fits(std::uintmax_t total, std::uintmax_t written, std::uintmax_t freeBytes);

}  // namespace tarnwick
