/*
 * Opens a plugin's shared library, looks up getPlugin, deleteMe and the record exports, and
 * compares that record with what the host expects. The constructor either finishes with all three
 * in place or closes the library and throws PluginLoadError. The destructor closes the library, so
 * the function pointers and the record are valid only while the PluginLibrary lives.
 */
#include "host/program/PluginLibrary.h"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

namespace standin_host {

namespace {

#if defined(_WIN32)
std::string LastSystemError() {
    // Read before anything else, since later system calls can overwrite the code.
    const DWORD code = GetLastError();
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in text, hence the
    // cast and the LocalFree below. IGNORE_INSERTS is needed because no arguments are passed for
    // placeholders in the message.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message =
        length != 0 ? std::string(text, length) : fmt::format("system error {}", code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return message;
}
#else
std::string LastLoaderError() {
    // dlerror gives null when no error is pending, and a std::string must not be built from null.
    const char* error = dlerror();
    return error != nullptr ? error : "unknown loader error";
}
#endif

// Reads the eight bytes at offset 8 * index, whatever type the member there has; memcpy does it
// without alignment or aliasing trouble. The index counts from 0 while the error messages count
// fields from 1: Slot(record, 5) reads bytes 40 to 47, which is field 6.
std::uint64_t Slot(const Ostrel::Plugin::PluginInfo& record, int index) {
    std::uint64_t value = 0;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&record) + 8 * index, sizeof value);
    return value;
}

}  // namespace

// The fields are checked from first to last and the first mismatch throws, so the message names
// the earliest one. The texts must not be null because PluginHost::Load prints them.
void CheckPluginInfo(const Ostrel::Plugin::PluginInfo& record, GetPluginFunction getPlugin,
                     DeleteMeFunction deleteMe) {
    if (const std::uint64_t api = Slot(record, 0); api != 95) {
        throw PluginLoadError(
            fmt::format("the record exports has {} in field 1, expected 95", api));
    }
    const std::pair<const char*, const char*> texts[] = {
        {"2 (source file)", record.fileName},
        {"3 (class name)", record.className},
        {"4 (plugin name)", record.pluginName},
        {"5 (version)", record.pluginVersion},
    };
    for (const auto& [field, text] : texts) {
        if (text == nullptr) {
            throw PluginLoadError(fmt::format("the record exports has no text in field {}", field));
        }
    }
    if (const std::uint64_t type = Slot(record, 5); type != 1) {
        throw PluginLoadError(
            fmt::format("the record exports has {} in field 6, expected 1", type));
    }
    // The record has to name the very functions that were looked up by symbol; another address is
    // refused even if it is a working function.
    if (record.initializeFunc != getPlugin) {
        throw PluginLoadError(
            "the record exports does not point at the exported getPlugin in field 7");
    }
    if (record.deleteFunc != deleteMe) {
        throw PluginLoadError(
            "the record exports does not point at the exported deleteMe in field 8");
    }
}

PluginLibrary::PluginLibrary(const std::filesystem::path& file) : path(file) {
#if defined(_WIN32)
    handle = LoadLibraryW(path.c_str());
    if (handle == nullptr) {
        throw PluginLoadError(
            fmt::format("cannot load {}: {}", path.u8string(), LastSystemError()));
    }
#else
    // RTLD_LOCAL: the plugin's own copies of its libraries must not take the place of the host's.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        throw PluginLoadError(
            fmt::format("cannot load {}: {}", path.u8string(), LastLoaderError()));
    }
#endif
    // The destructor does not run for an object whose constructor throws, so the handle has to be
    // closed here before the exception goes on.
    try {
        getPlugin = reinterpret_cast<GetPluginFunction>(Symbol("getPlugin"));
        deleteMe = reinterpret_cast<DeleteMeFunction>(Symbol("deleteMe"));
        info = static_cast<const Ostrel::Plugin::PluginInfo*>(Symbol("exports"));
        CheckPluginInfo(*info, getPlugin, deleteMe);
    } catch (...) {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(handle));
#else
        dlclose(handle);
#endif
        throw;
    }
}

PluginLibrary::~PluginLibrary() {
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

void* PluginLibrary::Symbol(const char* name) const {
#if defined(_WIN32)
    void* address = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
    if (address == nullptr) {
        throw PluginLoadError(
            fmt::format("{} exports no {}: {}", path.u8string(), name, LastSystemError()));
    }
#else
    // Clears an older error, so that the text read after a failed dlsym belongs to this lookup.
    dlerror();
    void* address = dlsym(handle, name);
    // A null address counts as missing, so callers can use the result without a check of their
    // own.
    if (address == nullptr) {
        throw PluginLoadError(
            fmt::format("{} exports no {}: {}", path.u8string(), name, LastLoaderError()));
    }
#endif
    return address;
}

}  // namespace standin_host
