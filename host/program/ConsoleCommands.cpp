/*
 * Turns one typed line into an action. The line is trimmed, split at its first whitespace into a
 * name and an argument, and matched against the built-in commands; whatever matches none of them
 * is taken as a console variable to set or print. The built-in names are tested first, so a
 * variable called load or help cannot be reached from here. Arguments arrive trimmed but still
 * quoted, and the handlers that accept quotes remove them themselves.
 */
#include "host/program/ConsoleCommands.h"

#include <exception>
#include <sstream>

#include <fmt/format.h>

#include "pngfile/PngFile.h"

namespace standin_host {

namespace {

constexpr const char* kWhitespace = " \t\r\n";

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(kWhitespace);
    if (first == std::string::npos) {
        return {};
    }
    // A non-blank character exists here, so the second search cannot fail. For " a b " the first
    // is at 1 and the last at 3, and 3 - 1 + 1 = 3 characters are kept: "a b".
    return text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
}

// A value may be quoted to keep its spaces at either end or to be empty.
std::string Unquoted(const std::string& value) {
    // The size test keeps a lone quote from counting as both the opening and the closing one. A
    // pair of quotes with nothing between them gives the empty string.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

ConsoleCommands::ConsoleCommands(ConsoleOutput& output, ConsoleVariables& variables,
                                 PluginHost& host, GameLoop& loop, SettingsWindow& settingsWindow)
    : console(output), cvars(variables), plugin(host), gameLoop(loop), settings(settingsWindow) {}

std::string ConsoleCommands::Help() {
    return "Commands:\n"
           "  NAME VALUE          set console variable NAME to VALUE (quote it to keep spaces)\n"
           "  NAME                print console variable NAME\n"
           "  load                load the plugin (again)\n"
           "  unload              call the plugin's onUnload and deleteMe and close its library\n"
           "  screenshot FILE.png write the last complete frame of the game canvas as PNG\n"
           "  settings            open or close the settings window\n"
           "  click X Y           click the left mouse button at canvas pixel X, Y\n"
           "  help                show this list\n"
           "  quit                unload the plugin and exit\n";
}

CommandResult ConsoleCommands::Run(const std::string& line) {
    const std::string command = Trimmed(line);
    if (command.empty()) {
        return CommandResult::kContinue;
    }
    // Without an argument this is npos, and substr then takes the whole command as the name.
    // "click 10 20" gives the name click and the argument "10 20".
    const std::size_t nameEnd = command.find_first_of(kWhitespace);
    const std::string name = command.substr(0, nameEnd);
    const std::string argument =
        nameEnd == std::string::npos ? std::string() : Trimmed(command.substr(nameEnd));

    if (name == "quit" || name == "exit") {
        return CommandResult::kQuit;
    }
    if (name == "help") {
        std::istringstream lines(Help());
        for (std::string helpLine; std::getline(lines, helpLine);) {
            console.WriteLine(helpLine);
        }
        std::string names;
        for (const auto& variable : cvars.Names()) {
            names += (names.empty() ? "" : ", ") + variable;
        }
        console.WriteLine("Console variables: " +
                          (names.empty() ? std::string("none registered") : names));
    } else if (name == "load") {
        plugin.Load();
    } else if (name == "unload") {
        plugin.Unload();
    } else if (name == "screenshot") {
        Screenshot(argument);
    } else if (name == "settings" && argument.empty()) {
        // Only the bare word toggles the window: "settings 1" goes on to ConsoleVariable.
        settings.Toggle();
    } else if (name == "click") {
        Click(argument);
    } else {
        ConsoleVariable(name, argument);
    }
    return CommandResult::kContinue;
}

void ConsoleCommands::Screenshot(const std::string& file) {
    if (file.empty()) {
        console.WriteLine("Usage: screenshot FILE.png");
        return;
    }
    // A copy, so the game thread can go on drawing frames while the file is written.
    const Framebuffer frame = gameLoop.LastFrame();
    try {
        WriteRgbaPng(Unquoted(file), frame.Width(), frame.Height(), frame.Pixels());
        console.WriteLine(fmt::format("Screenshot written to {} ({}x{})", Unquoted(file),
                                      frame.Width(), frame.Height()));
    } catch (const std::exception& error) {
        console.WriteLine(fmt::format("Screenshot failed: {}", error.what()));
    }
}

void ConsoleCommands::Click(const std::string& position) {
    std::istringstream words(position);
    int x = 0;
    int y = 0;
    std::string rest;
    // Reading a further word must fail, or there was too much input: "10" lacks y, and "10 20.5"
    // leaves ".5" behind, so both get the usage line.
    if (!(words >> x >> y) || (words >> rest)) {
        console.WriteLine("Usage: click X Y (canvas pixels, from the top left)");
        return;
    }
    if (!settings.IsOpen()) {
        console.WriteLine("The settings window is closed: nothing takes the click (type settings)");
        return;
    }
    // Half a pixel is added to hit the middle of the pixel instead of its corner: 10, 20 becomes
    // 10.5, 20.5.
    settings.Click(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
    console.WriteLine(fmt::format("Clicked at {}, {}", x, y));
}

void ConsoleCommands::ConsoleVariable(const std::string& name, const std::string& value) {
    // Emptiness is tested before the quotes come off, so NAME alone only prints the variable while
    // NAME "" sets it to the empty string. After a successful Set the value is read back and
    // printed, which shows what the variable now holds.
    if (!value.empty() && !cvars.Set(name, Unquoted(value))) {
        console.WriteLine(fmt::format("Unknown command or console variable: {} (type help)", name));
        return;
    }
    if (const auto current = cvars.Get(name)) {
        console.WriteLine(fmt::format("{} = \"{}\"", name, *current));
    } else {
        console.WriteLine(fmt::format("Unknown command or console variable: {} (type help)", name));
    }
}

}  // namespace standin_host
