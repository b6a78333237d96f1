#pragma once

#include <filesystem>

namespace standin_host {

// The system's loader of shared libraries. Each throws PluginLoadError with the loader's
// reason.
void* OpenLibrary(const std::filesystem::path& file);
// `file` names the library in the error.
void* LibrarySymbol(void* library, const std::filesystem::path& file, const char* name);
void CloseLibrary(void* library);

}  // namespace standin_host
