#include "host/program/ProcessStreams.h"

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace standin_host {

namespace {

std::system_error SystemError(int error, const std::string& what) {
    return std::system_error(error, std::generic_category(), what);
}

}  // namespace

ProcessStreams::ProcessStreams() {
    // Console lines are UTF-8, as on Linux; a console shows them right only in that code page.
    SetConsoleOutputCP(CP_UTF8);
    const int output = _dup(_fileno(stdout));
    if (output >= 0) {
        // Binary: console lines end in "\n" alone, the same bytes as on Linux.
        keptOutput = _fdopen(output, "wb");
        if (keptOutput == nullptr) {
            keepFailure = errno;
            _close(output);
        }
    } else {
        keepFailure = errno;
    }
    keptError = _dup(_fileno(stderr));
    if (keptError < 0) {
        keepFailure = errno;
    }
}

ProcessStreams::~ProcessStreams() {
    if (sent) {
        PutBack();
    }
    if (keptOutput != nullptr) {
        std::fclose(keptOutput);
    }
    if (keptError >= 0) {
        _close(keptError);
    }
}

std::FILE* ProcessStreams::Console() const { return keptOutput != nullptr ? keptOutput : stdout; }

bool ProcessStreams::ConsoleIsTerminal() const {
    // The status line is drawn with escape sequences, which a console carries out only with
    // virtual terminal processing on (Windows 10 and later); without it, no status line.
    const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(Console())));
    DWORD mode = 0;
    return GetConsoleMode(console, &mode) != FALSE &&
           SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != FALSE;
}

bool ProcessStreams::InputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

void ProcessStreams::SendOutputTo(const std::filesystem::path& file) {
    if (keepFailure != 0) {
        throw SystemError(keepFailure, "the original standard output and error could not be kept");
    }
    const int descriptor =
        _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
    if (descriptor < 0) {
        throw SystemError(errno, "cannot open " + file.u8string());
    }
    // What is still buffered was written before the switch, and belongs where it was meant to go.
    std::fflush(stdout);
    std::fflush(stderr);
    const bool moved =
        _dup2(descriptor, _fileno(stdout)) >= 0 && _dup2(descriptor, _fileno(stderr)) >= 0;
    const int error = errno;
    _close(descriptor);
    if (!moved) {
        PutBack();
        throw SystemError(error, "cannot move standard output and error onto " + file.u8string());
    }
    sent = true;
}

void ProcessStreams::PutBack() {
    std::fflush(stdout);
    std::fflush(stderr);
    // Both descriptors are open and ours, so this cannot fail for want of them; and at the end
    // of the run there would be nowhere left to report a failure.
    _dup2(_fileno(keptOutput), _fileno(stdout));
    _dup2(keptError, _fileno(stderr));
    sent = false;
}

}  // namespace standin_host
