#pragma once

#include <string>

#include "host/program/ConsoleOutput.h"
#include "host/program/ConsoleVariables.h"
#include "host/program/GameLoop.h"
#include "host/program/PluginHost.h"

namespace standin_host {

enum class CommandResult { kContinue, kQuit };

// The console's command line: one typed line at a time, answered on the console.
// Used by the controlling thread only.
class ConsoleCommands {
public:
    ConsoleCommands(ConsoleOutput& console, ConsoleVariables& cvars, PluginHost& plugin, GameLoop& gameLoop);

    CommandResult Run(const std::string& line);

    // The commands, one per line, as help lists them.
    static std::string Help();

private:
    void Screenshot(const std::string& file);
    void ConsoleVariable(const std::string& name, const std::string& value);

    ConsoleOutput& console_;
    ConsoleVariables& cvars_;
    PluginHost& plugin_;
    GameLoop& gameLoop_;
};

}  // namespace standin_host
