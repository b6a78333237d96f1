#pragma once

#include <string>

namespace tarnwick {

// Why a replay the player asked for does not play.
enum class RequestFailure {
    kRefused,      // the site refused the download link (401, 403): it may have expired
    kNotFound,     // the site has no such replay (404)
    kHttpStatus,   // another HTTP status than 200
    kUnreachable,  // no response at all: no connection, or a certificate the host does not trust
    kCutShort,     // the download ended short of the size the site announced
    kStalled,      // the download made no progress for the stall limit
    kCacheError,   // the replay could not be written into the cache folder
    kInvalidId,    // the id cannot name a replay file
    kBusy,         // as many downloads as allowed are running
    kNoSite,       // the replay website's setting names no site
};

// The failure a completion's status stands for; status is not 200. A host reports a transfer
// that got no complete response with a status below 100 (0): it cannot tell the plugin whether
// the site was down or its certificate was refused, and says which on its own console.
RequestFailure FailureOfStatus(int status);

// The failure's word in the reports a page may ask for: stable, for pages to tell failures apart.
const char* ReasonWord(RequestFailure failure);

// What went wrong, in a player's words, short enough to stand on one line of the game screen
// after "Replay NAME: "; status is the completion's HTTP status, where there is one.
std::string FailureText(RequestFailure failure, int status);

}  // namespace tarnwick
