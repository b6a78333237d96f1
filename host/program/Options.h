#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace standin_host {

// What the command line asks of one run of the program.
struct Options {
    std::filesystem::path pluginPath;
    std::filesystem::path dataFolder;
    // VALUE by NAME, applied when the variable NAME is registered; of a NAME given twice, the
    // last VALUE, as command lines go.
    std::map<std::string, std::string> cvarOverrides;
    std::optional<std::filesystem::path> extraCaFile;
    int canvasWidth = 1280;
    int canvasHeight = 720;
    bool timestamps = true;
    // Linux: show the game screen in a window on the display, where there is one.
    bool window = true;
    bool showHelp = false;
};

// The file in the data folder that takes the process's standard output and error. Emptied at
// every start: it then holds one run's output only, and a data folder that lasts for many runs
// does not collect the frames of every reply ever sent.
inline constexpr const char* kProcessOutputFile = "standin-host-output.log";

// Reads the command line, given in UTF-8; throws std::invalid_argument naming the offending
// argument.
Options ParseOptions(const std::vector<std::string>& arguments);

// The program's arguments after its name, in UTF-8 whatever the system's code page.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// The text that --help prints.
std::string OptionsHelp();

// Where a user's programs keep their data, one source file per system: on Linux
// $XDG_DATA_HOME/tarnwick-standin-host, else ~/.local/share/tarnwick-standin-host; on Windows
// %LOCALAPPDATA%\tarnwick-standin-host. Throws std::invalid_argument when the system does not say.
std::filesystem::path DefaultDataFolder();

}  // namespace standin_host
