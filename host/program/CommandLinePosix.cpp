#include "host/program/Options.h"

namespace standin_host {

// Arguments are bytes, UTF-8 in every locale this program is meant for.
std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace standin_host
