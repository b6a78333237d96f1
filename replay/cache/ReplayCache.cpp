/*
 * Maps a replay id to its file under the data folder and asks the file system about it anew on
 * each call, keeping no state. Failures leave as filesystem_error, with the name of the failed
 * operation and the path.
 */
#include "replay/cache/ReplayCache.h"

#include <cstdint>

namespace tarnwick {

namespace fs = std::filesystem;

fs::path CacheFolderIn(const fs::path& dataFolder) { return dataFolder / "tarnwick" / "dl"; }

ReplayCachePaths CachePathsFor(const fs::path& dataFolder, const std::string& trimmedId) {
    ReplayCachePaths paths;
    paths.folder = CacheFolderIn(dataFolder);
    // The id goes into the path as it stands, so it must have passed IsUsableReplayId first.
    paths.file = paths.folder / fs::u8path(trimmedId + ".replay");
    return paths;
}

bool IsCachedReplay(const fs::path& cacheFile) {
    std::error_code error;
    // A missing file or folder on the way reads as "not there", with no error.
    const bool present = fs::exists(cacheFile, error);
    if (error) {
        throw fs::filesystem_error("exists", cacheFile, error);
    }
    if (!present) {
        return false;
    }
    // A file removed since the check above raises "file_size" here instead of reading as absent.
    const std::uintmax_t size = fs::file_size(cacheFile, error);
    if (error) {
        throw fs::filesystem_error("file_size", cacheFile, error);
    }
    return size > 0;
}

void CreateCacheFolder(const fs::path& folder) {
    std::error_code error;
    // A folder that already exists is no error, so calling this again does no harm.
    fs::create_directories(folder, error);
    if (error) {
        throw fs::filesystem_error("create_directories", folder, error);
    }
}

}  // namespace tarnwick
