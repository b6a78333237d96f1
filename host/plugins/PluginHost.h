#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "host/console/ConsoleOutput.h"
#include "host/console/ConsoleVariables.h"
#include "host/game/GameLoop.h"
#include "host/http/HttpClient.h"
#include "host/plugins/PluginLibrary.h"
#include "host/settings/SettingsWindow.h"

namespace Ostrel::Plugin {
class OstrelPlugin;
}

namespace standin_host {

// Loads the plugin library and drives the plugin's lifecycle the way the game's host does:
// entry points on the game thread, and on unload nothing of the plugin left behind (no
// transfer, queued closure, drawable, panel or bound boolean) before its library is closed. A
// loaded plugin that has a settings panel gets the settings window's Dear ImGui context and its
// panel is shown there.
// Used by one controlling thread; never from the game thread.
class PluginHost {
public:
    PluginHost(std::filesystem::path libraryPath, ConsoleOutput& output,
               ConsoleVariables& variables, GameLoop& loop, HttpClient& httpClient,
               SettingsWindow& settingsWindow);
    // Unloads a plugin that is still loaded.
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Each reports on the console and returns whether it did what it was asked.
    bool Load();
    bool Unload();
    bool Loaded() const { return library != nullptr; }

private:
    // Runs one entry point of the plugin; what it throws is reported, not passed on, since the
    // host has to carry on with the lifecycle either way.
    // Runs one call into the plugin on the game thread; false (and a console line) if it threw.
    bool CallPlugin(const char* step, const std::function<void()>& call);

    const std::filesystem::path pluginPath;
    ConsoleOutput& console;
    ConsoleVariables& cvars;
    GameLoop& gameLoop;
    HttpClient& http;
    SettingsWindow& settings;

    std::unique_ptr<PluginLibrary> library;
    // The object getPlugin made; the library's holder owns it, the host keeps no share, so that
    // deleteMe destroys it.
    Ostrel::Plugin::OstrelPlugin* plugin = nullptr;
    // Copied out of the library, whose texts vanish with it.
    std::string pluginName;
};

}  // namespace standin_host
