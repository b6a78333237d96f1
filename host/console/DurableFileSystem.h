#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

// What DurableFile.cpp needs of each system, in DurableFilePosix.cpp and DurableFileWindows.cpp.
namespace standin_host::durable_file {

std::uint32_t ThisProcessId();

// Writes `bytes` to a new file and flushes it to the disk. False, with nothing done, when a
// file of that name exists; throws on any other failure, the new file then possibly left.
bool WriteNewFlushed(const std::filesystem::path& file, std::string_view bytes);

// Renames `from` over `to`, the rename itself on the disk before it returns where the system
// leaves that for later. Throws on failure.
void RenameFlushed(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace standin_host::durable_file
