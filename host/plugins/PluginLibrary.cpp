/*
 * Opens a plugin library, looks up its three exports and accepts it if the description record
 * agrees with them. The constructor either finishes with checked pointers or closes the library
 * and throws. These pointers lead into the library and are good until the destructor closes it.
 */
#include "host/plugins/PluginLibrary.h"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "host/plugins/LibraryLoader.h"

namespace standin_host {

namespace {

// Copies the eight bytes at 8 * index, counted from 0, while the messages count fields from 1:
// index 5 is byte 40 and field 6. A stray upper half shows up too: 95 with a 1 above it reads as
// 4294967391 and is refused.
std::uint64_t Slot(const Ostrel::Plugin::PluginInfo& record, int index) {
    std::uint64_t value = 0;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&record) + 8 * index, sizeof value);
    return value;
}

}  // namespace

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
        // PluginHost::Load copies the plugin name into a std::string and formats other texts,
        // which needs non-null pointers.
        if (text == nullptr) {
            throw PluginLoadError(fmt::format("the record exports has no text in field {}", field));
        }
    }
    if (const std::uint64_t type = Slot(record, 5); type != 1) {
        throw PluginLoadError(
            fmt::format("the record exports has {} in field 6, expected 1", type));
    }
    if (record.initializeFunc != getPlugin) {
        throw PluginLoadError(
            "the record exports does not point at the exported getPlugin in field 7");
    }
    if (record.deleteFunc != deleteMe) {
        throw PluginLoadError(
            "the record exports does not point at the exported deleteMe in field 8");
    }
}

PluginLibrary::PluginLibrary(const std::filesystem::path& file)
    : path(file), handle(OpenLibrary(file)) {
    try {
        getPlugin = reinterpret_cast<GetPluginFunction>(Symbol("getPlugin"));
        deleteMe = reinterpret_cast<DeleteMeFunction>(Symbol("deleteMe"));
        // The symbol's address is the record itself, not a pointer to it.
        info = static_cast<const Ostrel::Plugin::PluginInfo*>(Symbol("exports"));
        CheckPluginInfo(*info, getPlugin, deleteMe);
    } catch (...) {
        // The destructor does not run when the constructor throws, so the handle is closed here.
        CloseLibrary(handle);
        throw;
    }
}

PluginLibrary::~PluginLibrary() { CloseLibrary(handle); }

void* PluginLibrary::Symbol(const char* name) const { return LibrarySymbol(handle, path, name); }

}  // namespace standin_host
