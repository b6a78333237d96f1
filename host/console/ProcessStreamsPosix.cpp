#include "host/console/ProcessStreams.h"

#include <fcntl.h>
#include <unistd.h>

#include "host/console/StandardDescriptors.h"

namespace standin_host {

namespace standard_descriptors {

void PrepareConsole() {}

int Output() { return STDOUT_FILENO; }

int Error() { return STDERR_FILENO; }

int Of(std::FILE* stream) { return fileno(stream); }

// At 3 or above, so that the copy cannot take the place of descriptor 1 or 2 if one of them
// was closed at start; and not inherited by programs the process starts.
int KeepCopy(int descriptor) { return fcntl(descriptor, F_DUPFD_CLOEXEC, 3); }

std::FILE* OpenConsoleStream(int descriptor) { return fdopen(descriptor, "w"); }

int OpenEmptied(const std::filesystem::path& file) {
    return open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

int MoveOnto(int from, int target) { return dup2(from, target); }

void Close(int descriptor) { close(descriptor); }

}  // namespace standard_descriptors

bool ProcessStreams::ConsoleIsTerminal() const { return isatty(fileno(Console())) == 1; }

bool ProcessStreams::InputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

}  // namespace standin_host
