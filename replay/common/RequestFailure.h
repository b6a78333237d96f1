#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick {

// Why a replay the player asked for does not play.
enum class RequestFailure {
    kRefused,      // the site refused the download link (401, 403): it may have expired
    kNotFound,     // the site has no such replay (404)
    kHttpStatus,   // another HTTP status than 200
    kUnreachable,  // no byte came: no connection, or a certificate the host does not trust
    kInterrupted,  // bytes came, then the transfer broke or ended short of the announced size
    kStalled,      // the download made no progress for the stall limit
    kDiskFull,     // the cache's volume has not room for the replay
    kCacheError,   // the cache folder cannot be made or written
    kInvalidId,    // the id cannot name a replay file
    kBusy,         // as many downloads as allowed are running
    kNoSite,       // the replay website's setting names no site
};

// What the plugin knows of one failure beyond its kind, for the player's words: where the host
// says nothing more than "no response", the bytes that came, the room on the disk and the folder
// are what tell the player what to do.
struct FailureFacts {
    int status = 0;               // the completion's HTTP status; 0 where there is none
    std::uintmax_t received = 0;  // bytes that came before the transfer broke
    std::uintmax_t total = 0;     // the size the site announced; 0 while it has not
    // The room on the cache's volume, the download's own included, where the system told it.
    std::optional<std::uintmax_t> freeBytes;
    std::string folder;  // the cache folder, printable, where it is the folder that failed
    std::string file;    // the replay's own file in it, printable, where that one failed
};

// The failure a completion's status stands for; status is not 200. A host reports a transfer
// that got no complete response with a status below 100 (0): it cannot tell the plugin whether
// the site was down or its certificate was refused, and says which on its own console.
RequestFailure FailureOfStatus(int status);

// The failure's word in the reports a page may ask for: stable, for pages to tell failures apart.
const char* ReasonWord(RequestFailure failure);

// What went wrong, in a player's words, short enough to stand on one line of the game screen
// after "Replay NAME: " (the cache folder's path may take a second).
std::string FailureText(RequestFailure failure, const FailureFacts& facts);

}  // namespace tarnwick
