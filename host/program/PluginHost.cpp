/*
 * Loads one plugin, runs its entry points and takes it out again. Load opens the library, gets the
 * plugin object from getPlugin and runs onLoad; Unload calls onUnload and deleteMe, clears what
 * still refers to plugin code and closes the library last. Calls into the plugin's functions go
 * through CallPlugin, which runs them on the game thread and turns an exception into a console
 * line and a false result.
 */
#include "host/program/PluginHost.h"

#include <utility>

#include <fmt/format.h>

#include "ostrel/CVarManagerWrapper.h"
#include "ostrel/GameWrapper.h"
#include "ostrel/OstrelPlugin.h"

namespace standin_host {

PluginHost::PluginHost(std::filesystem::path pluginPath, ConsoleOutput& console, ConsoleVariables& cvars,
                       GameLoop& gameLoop, HttpClient& http)
    : pluginPath_(std::move(pluginPath)), console_(console), cvars_(cvars), gameLoop_(gameLoop), http_(http) {}

// The console, variables, game loop and HTTP client are held by reference and used by Unload, so
// they must outlive this object.
PluginHost::~PluginHost() {
    if (Loaded()) {
        Unload();
    }
}

bool PluginHost::Load() {
    if (Loaded()) {
        console_.WriteLine(fmt::format("Plugin {} is already loaded", pluginName_));
        return false;
    }
    // Stays local until a plugin object is known: an early return then closes the library and
    // leaves the members as they were.
    std::unique_ptr<PluginLibrary> library;
    try {
        library = std::make_unique<PluginLibrary>(pluginPath_);
    } catch (const PluginLoadError& error) {
        console_.WriteLine(fmt::format("Cannot load plugin: {}", error.what()));
        return false;
    }
    const Ostrel::Plugin::PluginInfo& info = library->Info();
    pluginName_ = info.pluginName;
    console_.WriteLine(fmt::format("Loading plugin {} version {} (class {}) from {}", info.pluginName,
                                   info.pluginVersion, info.className, pluginPath_.u8string()));

    Ostrel::Plugin::OstrelPlugin* plugin = nullptr;
    // Only the raw pointer is taken, so the host holds no share in the object and deleteMe can end
    // it. If getPlugin throws, plugin stays null and the check below covers that too.
    CallPlugin("getPlugin", [&] {
        std::shared_ptr<Ostrel::Plugin::OstrelPlugin>* holder = library->GetPlugin()();
        plugin = holder != nullptr ? holder->get() : nullptr;
    });
    if (plugin == nullptr) {
        console_.WriteLine(fmt::format("Cannot load plugin: getPlugin of {} gave no plugin object", pluginName_));
        return false;
    }
    // Both members are set before onLoad runs, because Unload calls through them when onLoad
    // fails.
    library_ = std::move(library);
    plugin_ = plugin;
    const bool started = CallPlugin("onLoad", [this] {
        plugin_->consoleManager = std::make_shared<CVarManagerWrapper>();
        plugin_->gameFacade = std::make_shared<GameWrapper>();
        plugin_->onLoad();
    });
    if (!started) {
        // Half loaded is not loaded: release it the way an unload does.
        console_.WriteLine(fmt::format("Cannot load plugin {}: onLoad failed", pluginName_));
        Unload();
        return false;
    }
    console_.WriteLine(fmt::format("Plugin {} loaded", pluginName_));
    return true;
}

bool PluginHost::Unload() {
    if (!Loaded()) {
        console_.WriteLine("No plugin is loaded");
        return false;
    }
    console_.WriteLine(fmt::format("Unloading plugin {}", pluginName_));
    // The results are not looked at: if onUnload throws, that is reported, and deleteMe and the
    // rest of the unload still run.
    CallPlugin("onUnload", [this] { plugin_->onUnload(); });
    CallPlugin("deleteMe", [this] { library_->DeleteMe()(); });
    plugin_ = nullptr;
    // The plugin's callbacks are its code: they all have to be done with, run or destroyed,
    // before the library goes.
    http_.AbortAll("the plugin is being unloaded");
    gameLoop_.DropPluginWork();
    cvars_.DropBindings();
    library_.reset();
    console_.WriteLine(fmt::format("Plugin {} unloaded", pluginName_));
    return true;
}

// The lambda writes to succeeded on this stack frame, so RunOnGameThread must not return before
// the call has finished. Exceptions are caught inside the lambda, which keeps them from unwinding
// into the game loop.
bool PluginHost::CallPlugin(const char* step, const std::function<void()>& call) {
    bool succeeded = false;
    gameLoop_.RunOnGameThread([&] {
        try {
            call();
            succeeded = true;
        } catch (const std::exception& error) {
            console_.WriteLine(fmt::format("Plugin {}: {} threw: {}", pluginName_, step, error.what()));
        } catch (...) {
            console_.WriteLine(fmt::format("Plugin {}: {} threw an exception of unknown type", pluginName_, step));
        }
    });
    return succeeded;
}

}  // namespace standin_host
