/*
 * Empties the cache for the worker and turns the result into one line of text. A clearing that
 * fails or runs to its end answers the player's wish, which lets the panel take another; one
 * stopped by the unload is only logged. The returned flag tells the worker whether to list the
 * folder afterwards.
 */
#include "replay/cache/ClearingJob.h"

#include <exception>

#include <fmt/format.h>

#include "log/Log.h"
#include "log/PrintableText.h"
#include "replay/cache/CacheContents.h"
#include "replay/common/ByteSizes.h"

namespace tarnwick {

bool RunClearingJob(CacheJobs& jobs) {
    CacheClearing cleared;
    try {
        // The game waits for the worker when it unloads the plugin: the rest of the files can
        // go another time.
        cleared = ClearCache(jobs.folder, [&jobs] { return jobs.Stopping(); });
    } catch (const std::exception& error) {
        jobs.Answer(
            fmt::format("Could not clear the replay cache: {}", PrintableErrorText(error.what())));
        // Still true: some replays may have gone before the error, so the folder is worth listing
        // again.
        return true;
    }
    if (cleared.stopped) {
        WriteLog("Stopped clearing the replay cache as the plugin unloads: removed {} replays ({})",
                 cleared.removed, ReadableSize(cleared.removedBytes));
        // Makes the worker skip the listing, which would only hold up the unload.
        return false;
    }
    if (cleared.kept == 0) {
        jobs.Answer(fmt::format("Cleared the replay cache: removed {} replays ({})",
                                cleared.removed, ReadableSize(cleared.removedBytes)));
        return true;
    }
    jobs.Answer(fmt::format(
        "Cleared the replay cache: removed {} replays ({}), kept {} that could not be removed "
        "(the game may have them open): {}",
        cleared.removed, ReadableSize(cleared.removedBytes), cleared.kept,
        PrintableErrorText(cleared.firstFailure)));
    return true;
}

}  // namespace tarnwick
