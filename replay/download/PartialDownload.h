#pragma once

#include <filesystem>

namespace tarnwick {

// The file one download writes into before it is renamed into the cache, named
// "{16 hexadecimal digits}.partial" in the cache folder. The name is short whatever the id, so
// that every id whose cache file fits the file system's name limit can be downloaded, and it
// never ends in ".replay", so that it is never taken for a cached replay. While the object
// lives, RemoveLeftoverPartials leaves the file alone; the download's completion callback holds
// it for as long as the host holds the callback.
class PartialDownload {
public:
    explicit PartialDownload(const std::filesystem::path& cacheFolder);
    ~PartialDownload();
    PartialDownload(const PartialDownload&) = delete;
    PartialDownload& operator=(const PartialDownload&) = delete;

    const std::filesystem::path& Path() const { return path; }
    // Makes the file, empty, so that a folder the host cannot write is found before the host
    // is handed the download, with the system's reason: a host that cannot write reports only
    // that no response came. Raises a filesystem_error ("create").
    void Create() const;

private:
    std::filesystem::path path;
};

// Removes from the cache folder the partial downloads that a crash left behind: the files
// named as PartialDownload names them, or as earlier versions did ("{id}.replay.{n}.partial"),
// that no PartialDownload of this process holds. Everything else stays. Failures are logged,
// not raised: a leftover is no reason to refuse a download.
void RemoveLeftoverPartials(const std::filesystem::path& cacheFolder);

}  // namespace tarnwick
