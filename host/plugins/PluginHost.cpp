/*
 * Takes one plugin through loading and unloading and reports the steps on the console. Load opens
 * the library, gets the plugin object, runs onLoad and then offers the panel to the settings
 * window; Unload takes the panel away first and closes the library last. The plugin's entry points
 * run through CallPlugin, which moves them to the game thread and turns exceptions into console
 * lines. A non-null library is what counts as loaded.
 */
#include "host/plugins/PluginHost.h"

#include <utility>

#include <fmt/format.h>

#include "ostrel/CVarManagerWrapper.h"
#include "ostrel/GameWrapper.h"
#include "ostrel/OstrelPlugin.h"

namespace standin_host {

PluginHost::PluginHost(std::filesystem::path libraryPath, ConsoleOutput& output,
                       ConsoleVariables& variables, GameLoop& loop, HttpClient& httpClient,
                       SettingsWindow& settingsWindow)
    : pluginPath(std::move(libraryPath)),
      console(output),
      cvars(variables),
      gameLoop(loop),
      http(httpClient),
      settings(settingsWindow) {}

PluginHost::~PluginHost() {
    if (Loaded()) {
        Unload();
    }
}

bool PluginHost::Load() {
    if (Loaded()) {
        console.WriteLine(fmt::format("Plugin {} is already loaded", pluginName));
        return false;
    }
    // Stays local until there is a plugin object: an early return closes the library again and
    // leaves Loaded() false.
    std::unique_ptr<PluginLibrary> opened;
    try {
        opened = std::make_unique<PluginLibrary>(pluginPath);
    } catch (const PluginLoadError& error) {
        console.WriteLine(fmt::format("Cannot load plugin: {}", error.what()));
        return false;
    }
    const Ostrel::Plugin::PluginInfo& info = opened->Info();
    pluginName = info.pluginName;
    console.WriteLine(fmt::format("Loading plugin {} version {} (class {}) from {}",
                                  info.pluginName, info.pluginVersion, info.className,
                                  pluginPath.u8string()));

    Ostrel::Plugin::OstrelPlugin* created = nullptr;
    CallPlugin("getPlugin", [&] {
        std::shared_ptr<Ostrel::Plugin::OstrelPlugin>* holder = opened->GetPlugin()();
        // A null holder, an empty one and a getPlugin that threw all leave created null and end in
        // the same message below.
        created = holder != nullptr ? holder->get() : nullptr;
    });
    if (created == nullptr) {
        console.WriteLine(
            fmt::format("Cannot load plugin: getPlugin of {} gave no plugin object", pluginName));
        return false;
    }
    // Set before onLoad runs, since Unload does its work only when Loaded() is true and has to
    // clean up if onLoad fails.
    library = std::move(opened);
    plugin = created;
    const bool started = CallPlugin("onLoad", [this] {
        // Both objects are in place before onLoad, which may already use them.
        plugin->consoleManager = std::make_shared<CVarManagerWrapper>();
        plugin->gameFacade = std::make_shared<GameWrapper>();
        plugin->onLoad();
    });
    if (!started) {
        // Half loaded is not loaded: release it the way an unload does.
        console.WriteLine(fmt::format("Cannot load plugin {}: onLoad failed", pluginName));
        Unload();
        return false;
    }
    // The host's panel interface is the plugin's second base, reached from the first by the
    // plugin's own type information.
    CallPlugin("SetUiContext", [this] {
        // The cast gives null for a plugin without a panel. A throw here is reported, but the
        // plugin stays loaded.
        settings.SetPanel(dynamic_cast<Ostrel::Plugin::PluginSettingsWindow*>(plugin));
    });
    console.WriteLine(fmt::format("Plugin {} loaded", pluginName));
    return true;
}

bool PluginHost::Unload() {
    if (!Loaded()) {
        console.WriteLine("No plugin is loaded");
        return false;
    }
    console.WriteLine(fmt::format("Unloading plugin {}", pluginName));
    // The panel goes before onUnload and deleteMe, so that the settings window no longer holds an
    // object about to be destroyed.
    gameLoop.RunOnGameThread([this] { settings.SetPanel(nullptr); });
    CallPlugin("onUnload", [this] { plugin->onUnload(); });
    CallPlugin("deleteMe", [this] { library->DeleteMe()(); });
    // deleteMe has ended the object's life, so the pointer must not be used from here on.
    plugin = nullptr;
    // The plugin's callbacks are its code: they all have to be done with, run or destroyed,
    // before the library goes.
    http.AbortAll("the plugin is being unloaded");
    gameLoop.DropPluginWork();
    cvars.DropBindings();
    library.reset();
    console.WriteLine(fmt::format("Plugin {} unloaded", pluginName));
    return true;
}

bool PluginHost::CallPlugin(const char* step, const std::function<void()>& call) {
    bool succeeded = false;
    // The closure holds references to call and succeeded, so this relies on RunOnGameThread
    // returning after the closure has run.
    gameLoop.RunOnGameThread([&] {
        try {
            call();
            succeeded = true;
        } catch (const std::exception& error) {
            console.WriteLine(
                fmt::format("Plugin {}: {} threw: {}", pluginName, step, error.what()));
        } catch (...) {
            console.WriteLine(
                fmt::format("Plugin {}: {} threw an exception of unknown type", pluginName, step));
        }
    });
    return succeeded;
}

}  // namespace standin_host
