#pragma once

#include <filesystem>
#include <string_view>

namespace standin_host {

// Replaces `file` with one that holds `bytes`, so that whenever the program or the machine
// stops, `file` is the old one or the new one, whole: the bytes go to a temporary file beside
// it, are flushed to the disk, and only then is that renamed over it. The temporary file is
// this call's own (FILE.<process id>-<n>.tmp, made only where no file has that name), so that
// another process writing the same file never takes it over. Throws, saying what failed on
// which file; a temporary file is removed on failure.
void ReplaceFileDurably(const std::filesystem::path& file, std::string_view bytes);

// Whether `name`, in the folder of `file`, is one that ReplaceFileDurably gives a temporary file
// of `file`: one found while no writer is at work is a crashed writer's.
bool IsTemporaryFileOf(const std::filesystem::path& file, const std::filesystem::path& name);

}  // namespace standin_host
