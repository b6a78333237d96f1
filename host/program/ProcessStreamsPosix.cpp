#include "host/program/ProcessStreams.h"

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace standin_host {

namespace {

// At 3 or above, so that the copy cannot take the place of descriptor 1 or 2 if one of them
// was closed at start; and not inherited by programs the process starts.
int CopyDescriptor(int descriptor) { return fcntl(descriptor, F_DUPFD_CLOEXEC, 3); }

std::system_error SystemError(int error, const std::string& what) {
    return std::system_error(error, std::generic_category(), what);
}

}  // namespace

ProcessStreams::ProcessStreams() {
    const int output = CopyDescriptor(STDOUT_FILENO);
    if (output >= 0) {
        keptOutput = fdopen(output, "w");
        if (keptOutput == nullptr) {
            keepFailure = errno;
            close(output);
        }
    } else {
        keepFailure = errno;
    }
    keptError = CopyDescriptor(STDERR_FILENO);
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
        close(keptError);
    }
}

std::FILE* ProcessStreams::Console() const { return keptOutput != nullptr ? keptOutput : stdout; }

bool ProcessStreams::ConsoleIsTerminal() const { return isatty(fileno(Console())) == 1; }

bool ProcessStreams::InputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

void ProcessStreams::SendOutputTo(const std::filesystem::path& file) {
    if (keepFailure != 0) {
        throw SystemError(keepFailure, "the original standard output and error could not be kept");
    }
    const int descriptor = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        throw SystemError(errno, "cannot open " + file.u8string());
    }
    // What is still buffered was written before the switch, and belongs where it was meant to go.
    std::fflush(stdout);
    std::fflush(stderr);
    const bool moved = dup2(descriptor, STDOUT_FILENO) >= 0 && dup2(descriptor, STDERR_FILENO) >= 0;
    const int error = errno;
    close(descriptor);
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
    dup2(fileno(keptOutput), STDOUT_FILENO);
    dup2(keptError, STDERR_FILENO);
    sent = false;
}

}  // namespace standin_host
