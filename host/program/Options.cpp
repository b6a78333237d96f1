/*
 * Turns the arguments into an Options value in one pass from left to right, and composes the help
 * text. A value may be attached with = or follow as the next argument, and two lambdas in
 * ParseOptions hide that difference from the branches of the single options. Bad input ends the
 * pass with std::invalid_argument. A repeated option replaces its earlier value, except that --set
 * collects one value for each variable name.
 */
#include "host/program/Options.h"

#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "host/console/SavedVariables.h"

#ifndef STANDIN_DEFAULT_PLUGIN
#  error "STANDIN_DEFAULT_PLUGIN must name the plugin library built with the program"
#endif

namespace standin_host {

namespace {

// At four bytes a pixel, a canvas with both sides at this limit takes 1 GiB for each framebuffer,
// and GameLoop keeps two.
constexpr int kLargestCanvasSide = 16384;

int ParseCanvasSide(const std::string& option, const std::string& text) {
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        // Text that is no number, or one too large for int, leaves value at 0, so the range test
        // below refuses it. That also covers empty text, where used equals the size.
        used = 0;
    }
    // stoi stops at the first character it cannot use: "1280px" gives 1280 with 4 of 6 characters
    // used, and is refused for that.
    if (used != text.size() || value < 1 || value > kLargestCanvasSide) {
        throw std::invalid_argument(
            fmt::format("{} needs a whole number of pixels from 1 to {}, not \"{}\"", option,
                        kLargestCanvasSide, text));
    }
    return value;
}

std::pair<std::string, std::string> ParseOverride(const std::string& text) {
    const std::size_t equals = text.find('=');
    // The first equals sign divides the text, so "a=b=c" sets a to "b=c" and "a=" sets a to the
    // empty string. A name is required.
    if (equals == std::string::npos || equals == 0) {
        throw std::invalid_argument(fmt::format("--set needs NAME=VALUE, not \"{}\"", text));
    }
    return {text.substr(0, equals), text.substr(equals + 1)};
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& arguments) {
    Options options;
    options.pluginPath = std::filesystem::u8path(STANDIN_DEFAULT_PLUGIN);
    bool dataFolderGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> attached;
        // Only an argument that starts with two dashes is split, at its first equals sign:
        // "--set=a=1" becomes the name --set with "a=1" attached, the same as "--set a=1".
        if (const std::size_t equals = name.find('=');
            name.rfind("--", 0) == 0 && equals != std::string::npos) {
            attached = name.substr(equals + 1);
            name.resize(equals);
        }
        // Call this at most once for each option: without an attached value it moves i on, and a
        // second call would swallow another argument. The next argument is taken whatever it looks
        // like, so "--plugin --help" makes --help the plugin's path.
        const auto value = [&]() -> std::string {
            if (attached) {
                return *attached;
            }
            if (i + 1 >= arguments.size()) {
                throw std::invalid_argument(fmt::format("{} needs a value", name));
            }
            return arguments[++i];
        };
        // Flags call this so that "--no-window=1" is refused instead of having its value silently
        // ignored.
        const auto noValue = [&]() {
            if (attached) {
                throw std::invalid_argument(fmt::format("{} takes no value", name));
            }
        };
        if (name == "--plugin") {
            options.pluginPath = std::filesystem::u8path(value());
        } else if (name == "--data-dir") {
            options.dataFolder = std::filesystem::u8path(value());
            dataFolderGiven = true;
        } else if (name == "--set") {
            auto [variable, text] = ParseOverride(value());
            options.cvarOverrides.insert_or_assign(std::move(variable), std::move(text));
        } else if (name == "--ca-file") {
            options.extraCaFile = std::filesystem::u8path(value());
        } else if (name == "--width") {
            options.canvasWidth = ParseCanvasSide(name, value());
        } else if (name == "--height") {
            options.canvasHeight = ParseCanvasSide(name, value());
        } else if (name == "--no-window") {
            noValue();
            options.window = false;
        } else if (name == "--no-timestamps") {
            noValue();
            options.timestamps = false;
        } else if (name == "--help" || name == "-h") {
            noValue();
            options.showHelp = true;
        } else {
            // value() has not been called on this path, so i still points at the unknown argument,
            // which is quoted whole with any attached value.
            throw std::invalid_argument(
                fmt::format("unknown argument \"{}\" (see --help)", arguments[i]));
        }
    }
    // The default is looked up only when needed because the lookup can throw: --help and an
    // explicit --data-dir work even where the environment names no folder.
    if (!dataFolderGiven && !options.showHelp) {
        options.dataFolder = DefaultDataFolder();
    }
    return options;
}

// The placeholders are filled in order: canvas width and height, output file, saved variables
// file, plugin path. The sizes come from a default Options, but the 1280 and 720 beside --width
// and --height are plain text and have to be changed together with those defaults. A literal brace
// added to this text must be doubled for fmt.
std::string OptionsHelp() {
    return fmt::format(
        "Usage: standin-host [OPTION]...\n"
        "Plays the game host for the Tarnwick replay plugin: loads the plugin library, runs a\n"
        "game thread at about 60 frames a second with a {}x{} software canvas by default, serves\n"
        "its HTTP requests with libcurl (WinHTTP on Windows) and prints its console lines on\n"
        "standard output. As in the game, the process's own standard output and error (where\n"
        "libraries log) are not the console: they go to {} in the data folder, emptied at every\n"
        "start. Console variables that the plugin registers to be saved are kept in {} in\n"
        "the data folder, written when they change and read at start.\n"
        "\n"
        "Options:\n"
        "  --plugin PATH      plugin library to load\n"
        "                     (default: {})\n"
        "  --data-dir DIR     the host's data folder, created if missing; the plugin reads\n"
        "                     DIR/tarnwick/progress_bar.png and caches replays in DIR/tarnwick/dl\n"
        "                     (default: $XDG_DATA_HOME/tarnwick-standin-host, or\n"
        "                     ~/.local/share/tarnwick-standin-host; on Windows\n"
        "                     %LOCALAPPDATA%\\tarnwick-standin-host)\n"
        "  --set NAME=VALUE   value of console variable NAME, applied when the plugin registers\n"
        "                     it (instead of its default or its saved value), for this run\n"
        "                     only: it is not saved; may be repeated\n"
        "  --ca-file FILE     extra trusted certificate(s) in PEM for HTTPS, added to the\n"
        "                     system's trusted certificates\n"
        "  --width N          canvas width in pixels (default 1280)\n"
        "  --height N         canvas height in pixels (default 720)\n"
        "  --no-timestamps    print console lines without the [HH:MM:SS.mmm] prefix\n"
        "  --no-window        Linux: open no game window on the display (screenshots still work)\n"
        "  --help             show this text and exit\n"
        "\n"
        "End of input, Ctrl-C (SIGINT) and SIGTERM stop the program like quit; on Windows also\n"
        "Ctrl+Break, closing the console and closing the game window.\n",
        Options{}.canvasWidth, Options{}.canvasHeight, kProcessOutputFile,
        SavedVariables::kFileName, STANDIN_DEFAULT_PLUGIN);
}

}  // namespace standin_host
