#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// Removes whitespace bytes (space and 0x09 to 0x0D) from the end, then from the start.
std::string TrimReplayId(std::string_view id);

// Whether a trimmed id may name a cache file and a download address. Refused: the empty id,
// text that is not UTF-8, path separators and drive colons (they would leave the cache folder),
// the other bytes Windows takes in no file name (< > " | ? *), control bytes (NUL cuts the name
// short), "." and ".." (an HTTP client takes them out of the
// download address, which then names another path), and the Windows device names (CON, PRN,
// AUX, NUL, CONIN$, CONOUT$, COM1-9, LPT1-9, alone or before a dot), which open a device instead
// of a file. On Windows also ids whose cache file name would pass the file system's limit of
// 255 UTF-16 code units.
bool IsUsableReplayId(std::string_view trimmedId);

}  // namespace tarnwick
