#include "host/console/ProcessStreams.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "host/console/StandardDescriptors.h"

namespace standin_host {

namespace standard_descriptors {

// Console lines are UTF-8, as on Linux; a console shows them right only in that code page.
void PrepareConsole() { SetConsoleOutputCP(CP_UTF8); }

int Output() { return _fileno(stdout); }

int Error() { return _fileno(stderr); }

int Of(std::FILE* stream) { return _fileno(stream); }

int KeepCopy(int descriptor) { return _dup(descriptor); }

// Binary: console lines end in "\n" alone, the same bytes as on Linux.
std::FILE* OpenConsoleStream(int descriptor) { return _fdopen(descriptor, "wb"); }

int OpenEmptied(const std::filesystem::path& file) {
    return _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

int MoveOnto(int from, int target) { return _dup2(from, target); }

void Close(int descriptor) { _close(descriptor); }

}  // namespace standard_descriptors

bool ProcessStreams::ConsoleIsTerminal() const {
    // The status line is drawn with escape sequences, which a console carries out only with
    // virtual terminal processing on (Windows 10 and later); without it, no status line.
    const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(Console())));
    DWORD mode = 0;
    return GetConsoleMode(console, &mode) != FALSE &&
           SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != FALSE;
}

bool ProcessStreams::InputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

}  // namespace standin_host
