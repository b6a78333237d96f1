#pragma once

#include <filesystem>
#include <string>

#include "ostrel/SdkExport.h"

// The host passes file paths as wide strings. On Windows that is the native form of a path.
// Elsewhere paths are bytes, taken as UTF-8, and a wide string holds their code points, so that
// a path survives the round trip whatever the process's locale. A path that is not valid UTF-8
// cannot be written as a wide string and raises a filesystem_error.
namespace standin {

#if defined(_WIN32)
inline std::wstring WidePath(const std::filesystem::path& path) { return path.wstring(); }
inline std::filesystem::path PathFromWide(const std::wstring& wide) { return wide; }
#else
PLUGINSDK_API std::wstring WidePath(const std::filesystem::path& path);
PLUGINSDK_API std::filesystem::path PathFromWide(const std::wstring& wide);
#endif

}  // namespace standin
