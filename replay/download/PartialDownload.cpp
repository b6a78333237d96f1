#include "replay/download/PartialDownload.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "log/Log.h"
#include "log/PrintableText.h"
#include "text/AsciiText.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPartialSuffix = ".partial";
constexpr std::size_t kNumberDigits = 16;

// The names that downloads of this process write into. Locked by every PartialDownload as it
// comes and goes (server and HTTP threads) and by RemoveLeftoverPartials for its whole run, so
// that no download starts writing into a name that is being judged.
struct HeldNames {
    std::mutex mutex;
    std::unordered_set<std::string> names;
};

HeldNames& Held() {
    // Never destroyed: a host may drop a completion callback, and the PartialDownload in it,
    // while the process exits.
    static HeldNames* const held = new HeldNames;
    return *held;
}

std::string NewPartialName() {
    // Seeded at random so that a crashed run, or an earlier load of the library whose
    // downloads may still be finishing, never used the names that this one makes.
    static std::atomic<std::uint64_t> next{[] {
        std::random_device seed;
        return (std::uint64_t{seed()} << 32) | seed();
    }()};
    return fmt::format("{:0{}x}{}", next.fetch_add(1), kNumberDigits, kPartialSuffix);
}

template <typename Predicate>
bool NonEmptyAndAll(std::string_view text, Predicate&& predicate) {
    return !text.empty() && std::all_of(text.begin(), text.end(), predicate);
}

bool IsPartialDownloadName(std::string_view name) {
    if (!EndsWith(name, kPartialSuffix)) {
        return false;
    }
    name.remove_suffix(kPartialSuffix.size());
    const auto isHexDigit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    if (name.size() == kNumberDigits && NonEmptyAndAll(name, isHexDigit)) {
        return true;
    }
    // Earlier versions named a download after its cache file: "{id}.replay.{n}.partial".
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    return NonEmptyAndAll(name.substr(dot + 1), isDigit) &&
           EndsWith(name.substr(0, dot), ".replay");
}

}  // namespace

PartialDownload::PartialDownload(const fs::path& cacheFolder) {
    HeldNames& held = Held();
    const std::lock_guard<std::mutex> lock(held.mutex);
    std::string name = NewPartialName();
    path = cacheFolder / name;
    held.names.insert(std::move(name));
}

PartialDownload::~PartialDownload() {
    HeldNames& held = Held();
    const std::lock_guard<std::mutex> lock(held.mutex);
    held.names.erase(path.filename().string());
}

void PartialDownload::Create() const {
    errno = 0;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // The stream keeps no reason of its own; the C library's open below it leaves one in errno.
    const int reason = errno;
    if (!file) {
        throw fs::filesystem_error(
            "create", path, std::error_code(reason != 0 ? reason : EIO, std::generic_category()));
    }
}

void RemoveLeftoverPartials(const fs::path& cacheFolder) {
    HeldNames& held = Held();
    const std::lock_guard<std::mutex> lock(held.mutex);
    std::size_t removed = 0;
    try {
        for (const fs::directory_entry& entry : fs::directory_iterator(cacheFolder)) {
            const std::string name = entry.path().filename().u8string();
            // Only plain files: whatever else carries such a name was not made by a download.
            if (!IsPartialDownloadName(name) || held.names.count(name) != 0 ||
                !fs::is_regular_file(entry.symlink_status())) {
                continue;
            }
            std::error_code error;
            fs::remove(entry.path(), error);
            if (error) {
                // Names of earlier versions hold replay ids.
                WriteLog(
                    "Error while deleting a partial download: {}",
                    PrintableErrorText(fs::filesystem_error("remove", entry.path(), error).what()));
            } else {
                ++removed;
            }
        }
    } catch (const std::exception& error) {
        WriteLog("Error while looking for partial downloads: {}", PrintableErrorText(error.what()));
    }
    if (removed > 0) {
        WriteLog("Removed {} partial downloads left behind by an earlier run", removed);
    }
}

}  // namespace tarnwick
