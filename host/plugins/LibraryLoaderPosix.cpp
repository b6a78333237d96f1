/*
 * Loads plugin libraries through dlopen and dlsym, turning a null result into a PluginLoadError
 * with dlerror's text.
 */
#include <dlfcn.h>

#include <fmt/format.h>

#include "host/plugins/LibraryLoader.h"
#include "host/plugins/PluginLibrary.h"

namespace standin_host {

namespace {

std::string LastLoaderError() {
    // dlerror hands out a message once and then returns null, so ask once per failure.
    const char* error = dlerror();
    return error != nullptr ? error : "unknown loader error";
}

}  // namespace

void* OpenLibrary(const std::filesystem::path& file) {
    // RTLD_LOCAL: the plugin's own copies of its libraries must not take the place of the host's.
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        throw PluginLoadError(
            fmt::format("cannot load {}: {}", file.u8string(), LastLoaderError()));
    }
    return library;
}

void* LibrarySymbol(void* library, const std::filesystem::path& file, const char* name) {
    // Drops an error left by an earlier call, so that the text reported below belongs to this
    // dlsym.
    dlerror();
    void* address = dlsym(library, name);
    if (address == nullptr) {
        throw PluginLoadError(
            fmt::format("{} exports no {}: {}", file.u8string(), name, LastLoaderError()));
    }
    return address;
}

void CloseLibrary(void* library) { dlclose(library); }

}  // namespace standin_host
