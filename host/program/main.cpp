// standin-host: plays the game's plugin host for the Tarnwick replay plugin on Linux.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "host/program/ConsoleCommands.h"
#include "host/program/ConsoleInput.h"
#include "host/program/ConsoleOutput.h"
#include "host/program/ConsoleVariables.h"
#include "host/program/GameLoop.h"
#include "host/program/GameWindow.h"
#include "host/program/HttpClient.h"
#include "host/program/Options.h"
#include "host/program/PluginHost.h"
#include "host/program/StandinBackend.h"
#include "host/program/TrustedCertificates.h"
#include "ostrel/HostBackend.h"

namespace {

using namespace standin_host;

int RunHost(const Options& options, ConsoleInput& input) {
    ConsoleOutput console(stdout, {options.timestamps, isatty(STDOUT_FILENO) == 1});
    std::filesystem::create_directories(options.dataFolder);

    HttpClient::Settings httpSettings;
    if (options.extraCaFile) {
        httpSettings.trustedCertificates = TrustedCertificatesWith(
            *options.extraCaFile, [&console](const std::string& warning) { console.WriteLine(warning); });
    }
    ConsoleVariables cvars(std::map<std::string, std::string>(options.cvarOverrides.begin(), options.cvarOverrides.end()));
    // The game loop outlives the HTTP client, whose callbacks reach the game loop.
    GameLoop gameLoop(options.canvasWidth, options.canvasHeight, console);
    HttpClient http(httpSettings, [&console](const std::string& line) { console.WriteLine(line); });
    StandinBackend backend(options.dataFolder, console, cvars, gameLoop, http);
    standin::SetHostBackend(&backend);
    GameWindow window(console);

    console.WriteLine(fmt::format("Data folder: {}", options.dataFolder.u8string()));
    {
        PluginHost plugin(options.pluginPath, console, cvars, gameLoop, http);
        plugin.Load();
        if (isatty(STDIN_FILENO) == 1) {
            console.WriteLine("Type help for the commands, quit to stop");
        }
        ConsoleCommands commands(console, cvars, plugin, gameLoop);
        while (const auto line = input.NextLine()) {
            if (commands.Run(*line) == CommandResult::kQuit) {
                break;
            }
        }
        console.WriteLine(fmt::format("Stopping: {}", input.StopReason().empty() ? "quit" : input.StopReason()));
        if (plugin.Loaded()) {
            plugin.Unload();
        }
    }
    standin::SetHostBackend(nullptr);
    console.SetStatus({});
    console.WriteLine("Stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // First, before any thread exists: the stop signals are blocked for all of them.
        ConsoleInput input;
        const Options options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.showHelp) {
            std::fputs((OptionsHelp() + "\n" + ConsoleCommands::Help()).c_str(), stdout);
            return 0;
        }
        return RunHost(options, input);
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "standin-host: %s\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "standin-host: %s\n", error.what());
        return 1;
    }
}
