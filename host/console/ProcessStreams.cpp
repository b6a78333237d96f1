#include "host/console/ProcessStreams.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "host/console/StandardDescriptors.h"

namespace standin_host {

namespace descriptors = standard_descriptors;

namespace {

std::system_error SystemError(int error, const std::string& what) {
    return std::system_error(error, std::generic_category(), what);
}

}  // namespace

ProcessStreams::ProcessStreams() {
    descriptors::PrepareConsole();
    const int output = descriptors::KeepCopy(descriptors::Output());
    if (output >= 0) {
        keptOutput = descriptors::OpenConsoleStream(output);
        if (keptOutput == nullptr) {
            keepFailure = errno;
            descriptors::Close(output);
        }
    } else {
        keepFailure = errno;
    }
    keptError = descriptors::KeepCopy(descriptors::Error());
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
        descriptors::Close(keptError);
    }
}

std::FILE* ProcessStreams::Console() const { return keptOutput != nullptr ? keptOutput : stdout; }

void ProcessStreams::SendOutputTo(const std::filesystem::path& file) {
    if (keepFailure != 0) {
        throw SystemError(keepFailure, "the original standard output and error could not be kept");
    }
    const int descriptor = descriptors::OpenEmptied(file);
    if (descriptor < 0) {
        throw SystemError(errno, "cannot open " + file.u8string());
    }
    // What is still buffered was written before the switch, and belongs where it was meant to go.
    std::fflush(stdout);
    std::fflush(stderr);
    const bool moved = descriptors::MoveOnto(descriptor, descriptors::Output()) >= 0 &&
                       descriptors::MoveOnto(descriptor, descriptors::Error()) >= 0;
    const int error = errno;
    descriptors::Close(descriptor);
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
    descriptors::MoveOnto(descriptors::Of(keptOutput), descriptors::Output());
    descriptors::MoveOnto(keptError, descriptors::Error());
    sent = false;
}

}  // namespace standin_host
