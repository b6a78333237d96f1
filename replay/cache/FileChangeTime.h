#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace tarnwick {

// When the file system last changed the file's entry or attributes, in its own units: the
// status change time (st_ctime) on Linux, ChangeTime on Windows. Renaming a file sets it, so it
// tells a replay stored by a download's rename from one that was there before, which neither
// the size nor the last write time does. Only stamps of one file system, read by one process,
// are compared.
using FileChangeTime = std::int64_t;

// The file's change time, the file itself and not what a link points to. On failure, sets
// error and returns 0.
FileChangeTime ReadFileChangeTime(const std::filesystem::path& file, std::error_code& error);

// The calendar time a change time stands for, in whole seconds since 1970 (UTC).
std::time_t CalendarTimeOf(FileChangeTime changeTime);

}  // namespace tarnwick
