#include <stdexcept>
#include <string>
#include <vector>

#include <windows.h>

#include "host/program/Options.h"
#include "host/wintext/WideText.h"

namespace standin_host {

// argv holds the arguments in the ANSI code page, which loses what it cannot show (a data
// folder in Cyrillic, say): they are read again from the wide command line.
std::vector<std::string> CommandLineArguments(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        throw std::runtime_error("cannot read the command line");
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        arguments.push_back(Utf8FromWide(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

}  // namespace standin_host
