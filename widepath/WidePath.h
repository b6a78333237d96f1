#pragma once

#include <filesystem>
#include <string>

// The host passes file paths as wide strings. On Windows that is the native form of a path.
// Elsewhere paths are bytes, taken as UTF-8, and a wide string holds their code points, so that
// a path survives the round trip whatever the process's locale. A path that is not valid UTF-8
// cannot be written as a wide string and raises a filesystem_error.
namespace tarnwick {

#if defined(_WIN32)
inline std::wstring WidePath(const std::filesystem::path& path) { return path.wstring(); }
inline std::filesystem::path PathFromWide(const std::wstring& wide) { return wide; }
#else
std::wstring WidePath(const std::filesystem::path& path);
std::filesystem::path PathFromWide(const std::wstring& wide);
#endif

}  // namespace tarnwick
