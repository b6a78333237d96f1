#pragma once

#include <string>

#include "host/console/ConsoleOutput.h"
#include "host/console/ConsoleVariables.h"
#include "host/game/GameLoop.h"
#include "host/plugins/PluginHost.h"
#include "host/settings/SettingsWindow.h"

namespace standin_host {

enum class CommandResult { kContinue, kQuit };

// The console's command line: one typed line at a time, answered on the console.
// Used by the controlling thread only.
class ConsoleCommands {
public:
    ConsoleCommands(ConsoleOutput& output, ConsoleVariables& variables, PluginHost& host,
                    GameLoop& loop, SettingsWindow& settingsWindow);

    CommandResult Run(const std::string& line);

    // The commands, one per line, as help lists them.
    static std::string Help();

private:
    void Screenshot(const std::string& file);
    void Click(const std::string& position);
    void ConsoleVariable(const std::string& name, const std::string& value);

    ConsoleOutput& console;
    ConsoleVariables& cvars;
    PluginHost& plugin;
    GameLoop& gameLoop;
    SettingsWindow& settings;
};

}  // namespace standin_host
