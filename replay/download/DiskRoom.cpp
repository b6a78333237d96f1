#include "replay/download/DiskRoom.h"

#include <system_error>

namespace tarnwick {

namespace fs = std::filesystem;

std::optional<std::uintmax_t> FreeBytesOn(const fs::path& folder) {
    std::error_code error;
    // With a separator at its end, the path names the folder itself: on Windows the standard
    // library takes the last part of the path off before it asks, which measured the folder's
    // parent, another volume where the folder is one of its own (a drive mounted in a folder).
    const fs::space_info space = fs::space(folder / "", error);
    // The standard's "unknown" is all bits set.
    if (error || space.available == static_cast<std::uintmax_t>(-1)) {
        return std::nullopt;
    }
    return space.available;
}

bool Fits(std::uintmax_t total, std::uintmax_t written, std::uintmax_t freeBytes) {
    if (total == 0) {
        return freeBytes >= kLeastRoomForAReplay;
    }
    return freeBytes + written >= total;
}

}  // namespace tarnwick
