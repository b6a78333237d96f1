#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "ostrel/OstrelPlugin.h"

namespace standin_host {

using GetPluginFunction = std::shared_ptr<Ostrel::Plugin::OstrelPlugin>* (*)();
using DeleteMeFunction = void (*)();

// A plugin library that cannot be used, with what is wrong with it.
class PluginLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks the description record as the host reads it, eight 8-byte slots: 95 in the first and
// 1 in the sixth (upper halves zero), texts present, and the two function slots equal to the
// exported entry points. Throws PluginLoadError naming the first field that is wrong.
void CheckPluginInfo(const Ostrel::Plugin::PluginInfo& record, GetPluginFunction getPlugin,
                     DeleteMeFunction deleteMe);

// One loaded plugin library with its resolved and checked entry points. Closing it (the
// destructor) unmaps the plugin's code: nothing of the plugin may be left running or held.
class PluginLibrary {
public:
    // Throws PluginLoadError with the loader's reason.
    explicit PluginLibrary(const std::filesystem::path& file);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const Ostrel::Plugin::PluginInfo& Info() const { return *info; }
    GetPluginFunction GetPlugin() const { return getPlugin; }
    DeleteMeFunction DeleteMe() const { return deleteMe; }

private:
    void* Symbol(const char* name) const;

    std::filesystem::path path;
    void* handle = nullptr;
    const Ostrel::Plugin::PluginInfo* info = nullptr;
    GetPluginFunction getPlugin = nullptr;
    DeleteMeFunction deleteMe = nullptr;
};

}  // namespace standin_host
