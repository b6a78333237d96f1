/*
 * Deletes one replay for the worker and reports how it went. Every way out passes through a single
 * Answer, since that is what clears busy: a path without one would leave the panel refusing
 * further wishes. The id is made printable for the messages, while the removal uses it unchanged.
 */
#include "replay/cache/DeletingJob.h"

#include <exception>

#include <fmt/format.h>

#include "log/PrintableText.h"
#include "replay/cache/CacheContents.h"
#include "replay/common/ByteSizes.h"

namespace tarnwick {

void RunDeletingJob(CacheJobs& jobs, const std::string& id) {
    const std::string shown = PrintableText(id);
    // The download stores its replay by renaming onto this name, maybe just as it is removed.
    if (jobs.rules.isDownloading(id)) {
        jobs.Answer(
            fmt::format("Not deleting the replay with id {}: it is being downloaded", shown));
        return;
    }
    ReplayRemoval removal;
    try {
        // Given no storedAt, this removes whatever replay has the id now, even one stored after
        // the listing the player saw.
        removal = RemoveCachedReplay(jobs.folder, id);
    } catch (const std::exception& error) {
        // Caught here because an exception that left the worker's thread function would end the
        // whole process.
        jobs.Answer(fmt::format("Could not delete the replay with id {}: {}", shown,
                                PrintableErrorText(error.what())));
        return;
    }
    switch (removal.result) {
        case ReplayRemoval::Result::kRemoved:
            jobs.Answer(fmt::format("Deleted the replay with id {} from the replay cache ({})",
                                    shown, ReadableSize(removal.bytes)));
            return;
        // Also the outcome when the file was removed by hand after it was listed.
        case ReplayRemoval::Result::kGone:
            jobs.Answer(
                fmt::format("Not deleting the replay with id {}: it is no longer in the replay "
                            "cache",
                            shown));
            return;
        case ReplayRemoval::Result::kFailed:
            jobs.Answer(fmt::format(
                "Could not delete the replay with id {} (the game may have it open): {}", shown,
                PrintableErrorText(removal.failure)));
            return;
    }
}

}  // namespace tarnwick
