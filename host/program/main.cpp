// standin-host: plays the game's plugin host for the Tarnwick replay plugin, on Linux and Windows.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "host/console/ConsoleInput.h"
#include "host/console/ConsoleOutput.h"
#include "host/console/ConsoleVariables.h"
#include "host/console/ProcessStreams.h"
#include "host/console/SavedVariables.h"
#include "host/game/GameLoop.h"
#include "host/game/GameWindow.h"
#include "host/http/HttpClient.h"
#include "host/http/TrustedCertificates.h"
#include "host/plugins/PluginHost.h"
#include "host/plugins/StandinBackend.h"
#include "host/program/ConsoleCommands.h"
#include "host/program/Options.h"
#include "host/settings/SettingsWindow.h"
#include "ostrel/HostBackend.h"

namespace {

using namespace standin_host;

// In the game a process's standard streams are not its console: what libraries write there
// goes to a file, so that the console shows console lines only.
void SendProcessOutputToDataFolder(ProcessStreams& streams, const std::filesystem::path& dataFolder,
                                   ConsoleOutput& console) {
    const std::filesystem::path file = dataFolder / kProcessOutputFile;
    try {
        streams.SendOutputTo(file);
        console.WriteLine(
            fmt::format("The process's standard output and error go to {}", file.u8string()));
    } catch (const std::system_error& error) {
        console.WriteLine(fmt::format(
            "The process's standard output and error stay where they were: {}", error.what()));
    }
}

int RunHost(const Options& options, ConsoleInput& input) {
    // Outlives every thread that might write to the standard streams, and puts them back when
    // the run ends, so that an error that ends the program is seen.
    ProcessStreams streams;
    ConsoleOutput console(streams.Console(), {options.timestamps, streams.ConsoleIsTerminal()});
    std::filesystem::create_directories(options.dataFolder);
    SendProcessOutputToDataFolder(streams, options.dataFolder, console);

    HttpClient::Settings httpSettings;
    if (options.extraCaFile) {
        httpSettings.trustedCertificates = TrustedCertificatesWith(
            *options.extraCaFile,
            [&console](const std::string& warning) { console.WriteLine(warning); });
    }
    // Read before the plugin loads, which registers the variables that take its values.
    SavedVariables saved(options.dataFolder / SavedVariables::kFileName,
                         [&console](const std::string& line) { console.WriteLine(line); });
    ConsoleVariables cvars(options.cvarOverrides, &saved);
    // Outlives the game thread, which draws it, and the plugin, which may keep its Dear ImGui
    // context until it is unloaded.
    SettingsWindow settings(console);
    // The game loop outlives the HTTP client, whose callbacks reach the game loop.
    GameLoop gameLoop(options.canvasWidth, options.canvasHeight, console);
    HttpClient http(httpSettings, [&console](const std::string& line) { console.WriteLine(line); });
    StandinBackend backend(options.dataFolder, console, cvars, gameLoop, http);
    standin::SetHostBackend(&backend);
    gameLoop.SetScreenLayer(&settings);
    GameWindow window(console, gameLoop, settings, options.window);

    console.WriteLine(fmt::format("Data folder: {}", options.dataFolder.u8string()));
    console.WriteLine(
        fmt::format("The settings window opens and closes with {} in the game "
                    "window, or with the command settings",
                    SettingsWindow::kKeyName));
    {
        PluginHost plugin(options.pluginPath, console, cvars, gameLoop, http, settings);
        plugin.Load();
        if (ProcessStreams::InputIsTerminal()) {
            console.WriteLine("Type help for the commands, quit to stop");
        }
        ConsoleCommands commands(console, cvars, plugin, gameLoop, settings);
        while (const auto line = input.NextLine()) {
            if (commands.Run(*line) == CommandResult::kQuit) {
                break;
            }
        }
        console.WriteLine(
            fmt::format("Stopping: {}", input.StopReason().empty() ? "quit" : input.StopReason()));
        if (plugin.Loaded()) {
            plugin.Unload();
        }
    }
    standin::SetHostBackend(nullptr);
    // Every change was written as it came; this tries again those that could not be.
    saved.WriteChanges();
    console.SetStatus({});
    console.WriteLine("Stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // First, before any thread exists: the stop signals are blocked for all of them.
        ConsoleInput input;
        const Options options = ParseOptions(CommandLineArguments(argc, argv));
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
