/*
 * Loads plugin libraries through LoadLibraryW and GetProcAddress, turning a null result into a
 * PluginLoadError with the system's text and code.
 */
#include <windows.h>

#include <fmt/format.h>

#include "host/plugins/LibraryLoader.h"
#include "host/plugins/PluginLibrary.h"
#include "host/wintext/WindowsErrorText.h"

namespace standin_host {

namespace {

std::string LastLoaderError() {
    // Kept in a variable so that the text and the number describe the same failure.
    const DWORD code = GetLastError();
    return fmt::format("{} (error {})", WindowsErrorText(code), code);
}

}  // namespace

void* OpenLibrary(const std::filesystem::path& file) {
    void* library = LoadLibraryW(file.c_str());
    if (library == nullptr) {
        throw PluginLoadError(
            fmt::format("cannot load {}: {}", file.u8string(), LastLoaderError()));
    }
    return library;
}

void* LibrarySymbol(void* library, const std::filesystem::path& file, const char* name) {
    // GetProcAddress returns a function pointer type even for exported data; as void* the result
    // serves both, and the caller casts it.
    void* address = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
    if (address == nullptr) {
        throw PluginLoadError(
            fmt::format("{} exports no {}: {}", file.u8string(), name, LastLoaderError()));
    }
    return address;
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace standin_host
