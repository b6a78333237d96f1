/*
 * Turns a failed request into the forms it is told in: a kind from the HTTP status, a fixed word
 * for pages, and a sentence for the player. The sentence draws on FailureFacts, and each kind
 * reads only the facts that matter to it, so whoever reports a failure must fill in those.
 */
#include "replay/common/RequestFailure.h"

#include <string>

#include <fmt/format.h>

#include "replay/common/ByteSizes.h"

namespace tarnwick {

namespace {

// " (10.5 MB needed, 2.9 MB free)", with what is known of the two.
std::string RoomFigures(const FailureFacts& facts) {
    std::string figures;
    if (facts.total > 0) {
        figures = ReadableSize(facts.total) + " needed";
    }
    // Tested for presence, not for being above 0: a full disk reads "0 bytes free", while an
    // unknown figure is left out. With no total known, the result is " (2.9 MB free)".
    if (facts.freeBytes) {
        figures += (figures.empty() ? "" : ", ") + ReadableSize(*facts.freeBytes) + " free";
    }
    // The leading space belongs to the figures, so with none known the sentence ends cleanly after
    // "disk".
    return figures.empty() ? figures : " (" + figures + ")";
}

}  // namespace

// Judges by the status alone: 403 gives kRefused, 500 gives kHttpStatus and 0 gives kUnreachable.
// Bytes that came before a break are not seen here, so kInterrupted is never the answer.
RequestFailure FailureOfStatus(int status) {
    if (status == 401 || status == 403) {
        return RequestFailure::kRefused;
    }
    if (status == 404) {
        return RequestFailure::kNotFound;
    }
    // A response has a three-digit status; anything else is the host saying that none came.
    if (status < 100 || status > 999) {
        return RequestFailure::kUnreachable;
    }
    return RequestFailure::kHttpStatus;
}

const char* ReasonWord(RequestFailure failure) {
    // There is no default case, so a compiler that checks switches over enums can point out a new
    // kind that has no word yet. The return at the end serves only values outside the enumerators.
    switch (failure) {
        case RequestFailure::kRefused:
            return "refused";
        case RequestFailure::kNotFound:
            return "not-found";
        case RequestFailure::kHttpStatus:
            return "http-status";
        case RequestFailure::kUnreachable:
            return "unreachable";
        // The word pages have known since before a broken connection was told from a site that
        // could not be reached; it has meant "bytes came, then the transfer broke" since.
        case RequestFailure::kInterrupted:
            return "cut-short";
        case RequestFailure::kStalled:
            return "stalled";
        case RequestFailure::kDiskFull:
            return "disk-full";
        case RequestFailure::kCacheError:
            return "cache-error";
        case RequestFailure::kInvalidId:
            return "invalid-id";
        case RequestFailure::kBusy:
            return "busy";
        case RequestFailure::kNoSite:
            return "no-site";
    }
    return "failed";
}

std::string FailureText(RequestFailure failure, const FailureFacts& facts) {
    const int status = facts.status;
    switch (failure) {
        case RequestFailure::kRefused:
            return fmt::format("the site refused the link ({}). Open it again on the site", status);
        case RequestFailure::kNotFound:
            // The number can be fixed text because FailureOfStatus gives this kind for 404 alone.
            return "not found on the site (404)";
        case RequestFailure::kHttpStatus:
            return fmt::format("download failed, the site answered {}", status);
        case RequestFailure::kUnreachable:
            return "cannot reach the site (offline, or certificate not trusted)";
        case RequestFailure::kInterrupted:
            // Reads "interrupted at 4.5 of 10.0 MB", or "interrupted at 4.5 MB" when the total is
            // 0.
            return fmt::format("interrupted at {}. Try again",
                               ReadableProgress(facts.received, facts.total));
        case RequestFailure::kStalled:
            return "the download stalled. Try again";
        case RequestFailure::kDiskFull:
            return fmt::format("not enough space on the disk{}", RoomFigures(facts));
        case RequestFailure::kCacheError:
            // The replay's own file takes precedence: the folder is named only when file is empty.
            if (!facts.file.empty()) {
                return fmt::format("its file in the replay cache cannot be used: {}", facts.file);
            }
            return fmt::format("the replay cache folder cannot be written: {}", facts.folder);
        case RequestFailure::kInvalidId:
            return "not a valid replay id";
        case RequestFailure::kBusy:
            return "too many downloads at once. Try again soon";
        case RequestFailure::kNoSite:
            return "the replay website setting is not valid";
    }
    return "could not be opened";
}

}  // namespace tarnwick
