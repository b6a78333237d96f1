#pragma once

#include <filesystem>
#include <string>

namespace tarnwick {

// Where the replays live: {data folder}/tarnwick/dl/{id}.replay, one file per id.
struct ReplayCachePaths {
    std::filesystem::path folder;
    std::filesystem::path file;
};

// {data folder}/tarnwick/dl
std::filesystem::path CacheFolderIn(const std::filesystem::path& dataFolder);

// The id's bytes are taken as UTF-8, so an id names the same file on every platform.
ReplayCachePaths CachePathsFor(const std::filesystem::path& dataFolder,
                               const std::string& trimmedId);

// Whether the file holds a finished download: it exists and is not empty. Raises a
// filesystem_error ("exists" or "file_size") when the file system cannot tell.
bool IsCachedReplay(const std::filesystem::path& cacheFile);

// Creates the cache folder and its parents, or raises a filesystem_error
// ("create_directories").
void CreateCacheFolder(const std::filesystem::path& folder);

}  // namespace tarnwick
