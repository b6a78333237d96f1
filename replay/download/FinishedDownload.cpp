#include "replay/download/FinishedDownload.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <system_error>

#include "log/Log.h"
#include "log/PrintableText.h"
#include "replay/cache/CacheContents.h"
#include "replay/download/DiskRoom.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

std::uintmax_t WholeBytes(double bytes) {
    return bytes > 0 ? static_cast<std::uintmax_t>(bytes) : 0;
}

// Whether the download plainly stopped short of what the site announced: the last progress
// report announced a size, and neither the bytes that came nor the file reached it. A
// connection cut short can still end in status 200 (a client that does not compare what it
// received with the announced length reports it so), and such a file stored as the replay would
// be played, broken, on every later request for it. Either number alone would refuse good
// downloads: a client that decodes a compressed response writes more or fewer bytes than came
// (and were announced), and a client may leave out the report of the last bytes.
bool IsPlainlyShort(const std::string& trimmedId, const LastReport& report,
                    const fs::path& downloaded) {
    if (!(report.total > 0) || report.received >= report.total) {
        return false;
    }
    std::error_code error;
    const std::uintmax_t size = fs::file_size(downloaded, error);
    if (error) {
        WriteLog("Error: could not read the size of the download of the replay with id {}: {}",
                 PrintableText(trimmedId),
                 PrintableErrorText(fs::filesystem_error("file_size", downloaded, error).what()));
        return true;
    }
    if (static_cast<double>(size) >= report.total) {
        return false;
    }
    WriteLog(
        "Error: the download of the replay with id {} holds {} bytes where the site announced "
        "{:.0f}: not stored",
        PrintableText(trimmedId), size, report.total);
    return true;
}

// A host ends a transfer without a response both when it reached no site and when the transfer
// broke on the way; what it wrote, what it reported and the room left tell which.
RequestFailure CauseOfNoResponse(const fs::path& downloaded, FailureFacts& facts) {
    std::error_code error;
    const std::uintmax_t written = fs::file_size(downloaded, error);
    const std::uintmax_t onDisk = error ? 0 : written;
    facts.received = std::max(facts.received, onDisk);
    if (const std::optional<std::uintmax_t> freeBytes = FreeBytesOn(downloaded.parent_path());
        freeBytes && !Fits(facts.total, onDisk, *freeBytes)) {
        // What the player has once the download's own bytes are deleted.
        facts.freeBytes = *freeBytes + onDisk;
        return RequestFailure::kDiskFull;
    }
    // A size announced is an answer of the site's, as much as bytes are.
    return facts.received > 0 || facts.total > 0 ? RequestFailure::kInterrupted
                                                 : RequestFailure::kUnreachable;
}

}  // namespace

void DeleteDownload(const fs::path& downloaded) {
    std::error_code error;
    fs::remove(downloaded, error);
    if (error) {
        WriteLog("Error while deleting bad file: {}",
                 PrintableErrorText(fs::filesystem_error("remove", downloaded, error).what()));
    }
}

std::optional<DownloadFailure> StoreDownload(const std::string& trimmedId, int status,
                                             const LastReport& report, const fs::path& downloaded,
                                             const fs::path& cacheFile) {
    DownloadFailure failed{RequestFailure::kHttpStatus, {}};
    failed.facts.status = status;
    failed.facts.total = report.total > 0 ? WholeBytes(report.total) : 0;
    failed.facts.received = WholeBytes(report.received);
    if (status != 200) {
        failed.failure = FailureOfStatus(status);
        if (failed.failure == RequestFailure::kUnreachable) {
            failed.failure = CauseOfNoResponse(downloaded, failed.facts);
        }
    } else if (IsPlainlyShort(trimmedId, report, downloaded)) {
        failed.failure = RequestFailure::kInterrupted;
    } else {
        // The download went to a file of its own, so a transfer cut short never leaves a
        // partial file where a finished replay is expected. One rename publishes it, never in
        // the middle of the user emptying the cache.
        std::error_code error;
        {
            const std::lock_guard<std::mutex> storing(CacheWriteMutex());
            fs::rename(downloaded, cacheFile, error);
        }
        if (!error) {
            return std::nullopt;
        }
        WriteLog("Error while storing the downloaded replay: {}",
                 PrintableErrorText(
                     fs::filesystem_error("rename", downloaded, cacheFile, error).what()));
        // The download's own file was made and written in the folder: what stands in the way is
        // the replay's file (a folder in its place, or a file another program holds).
        failed.failure = RequestFailure::kCacheError;
        failed.facts.file = PrintableText(cacheFile.u8string());
    }
    DeleteDownload(downloaded);
    if (status != 200) {
        WriteLog("Error: response code not 200: (was {})", status);
    }
    WriteLog("Could not open the replay with id {}: {}", PrintableText(trimmedId),
             FailureText(failed.failure, failed.facts));
    return failed;
}

}  // namespace tarnwick
