#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "replay/common/RequestFailure.h"
#include "replay/download/DownloadReports.h"

namespace tarnwick {

// Why a finished download is no replay to play, with what the player is told of it.
struct DownloadFailure {
    RequestFailure failure;
    FailureFacts facts;
};

// Judges a download that the host has ended with this status: stores it as the cache file when
// it is the replay, else deletes it and says why not, naming the true cause where the host gives
// none (a transfer that broke after bytes came, a full disk). Logs what went wrong. Any thread.
std::optional<DownloadFailure> StoreDownload(const std::string& trimmedId, int status,
                                             const LastReport& report,
                                             const std::filesystem::path& downloaded,
                                             const std::filesystem::path& cacheFile);

// Deletes a download that is not to be stored; a failure is logged. Any thread.
void DeleteDownload(const std::filesystem::path& downloaded);

}  // namespace tarnwick
