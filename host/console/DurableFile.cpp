#include "host/console/DurableFile.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "host/console/DurableFileSystem.h"

namespace standin_host {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";
// Names taken by files of crashed writers whose process id this process now has; more than that
// would be a folder filled by something else.
constexpr int kMostNameAttempts = 100;

// Counts the temporary files of this process, across every file it writes.
std::atomic<std::uint64_t> temporaryCount{0};

fs::path TemporaryName(const fs::path& file) {
    fs::path name = file;
    name += fs::u8path(
        fmt::format(".{}-{}{}", durable_file::ThisProcessId(), ++temporaryCount, kTemporarySuffix));
    return name;
}

}  // namespace

void ReplaceFileDurably(const fs::path& file, std::string_view bytes) {
    for (int attempt = 0; attempt < kMostNameAttempts; ++attempt) {
        const fs::path temporary = TemporaryName(file);
        try {
            if (!durable_file::WriteNewFlushed(temporary, bytes)) {
                continue;
            }
            durable_file::RenameFlushed(temporary, file);
            return;
        } catch (const std::exception&) {
            // The failure is the news, and is thrown on; a temporary file that cannot be removed
            // either is a crashed writer's to the next run, which removes it.
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw;
        }
    }
    throw std::runtime_error(fmt::format("{} names for a temporary file beside {} are all taken",
                                         kMostNameAttempts, file.u8string()));
}

bool IsTemporaryFileOf(const fs::path& file, const fs::path& name) {
    const std::string prefix = file.filename().u8string() + ".";
    const std::string candidate = name.filename().u8string();
    if (candidate.size() <= prefix.size() + kTemporarySuffix.size() ||
        candidate.compare(0, prefix.size(), prefix) != 0 ||
        candidate.compare(candidate.size() - kTemporarySuffix.size(), kTemporarySuffix.size(),
                          kTemporarySuffix) != 0) {
        return false;
    }
    const std::string_view middle = std::string_view(candidate).substr(
        prefix.size(), candidate.size() - prefix.size() - kTemporarySuffix.size());
    const std::size_t dash = middle.find('-');
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dash != std::string_view::npos && digits(middle.substr(0, dash)) &&
           digits(middle.substr(dash + 1));
}

}  // namespace standin_host
