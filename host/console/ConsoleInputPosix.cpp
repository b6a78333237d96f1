#include "host/console/ConsoleInput.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace standin_host {

namespace {

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

// Standard input, and the stop signals read from a descriptor instead of being handled.
struct ConsoleInput::Sources {
    int signalDescriptor = -1;
};

ConsoleInput::ConsoleInput() : sources(std::make_unique<Sources>()) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) {
        throw std::runtime_error("cannot block SIGINT and SIGTERM");
    }
    sources->signalDescriptor = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (sources->signalDescriptor < 0) {
        throw SystemError("cannot open a signal descriptor for SIGINT and SIGTERM");
    }
}

ConsoleInput::~ConsoleInput() { close(sources->signalDescriptor); }

void ConsoleInput::WaitForInput() {
    pollfd descriptors[] = {{STDIN_FILENO, POLLIN, 0}, {sources->signalDescriptor, POLLIN, 0}};
    if (poll(descriptors, 2, -1) < 0) {
        if (errno == EINTR) {
            return;
        }
        throw SystemError("waiting for standard input failed");
    }
    if ((descriptors[1].revents & POLLIN) != 0) {
        signalfd_siginfo signal{};
        if (read(sources->signalDescriptor, &signal, sizeof signal) ==
            static_cast<ssize_t>(sizeof signal)) {
            stopReason = signal.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM";
            return;
        }
    }
    if ((descriptors[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
        char chunk[4096];
        const ssize_t count = read(STDIN_FILENO, chunk, sizeof chunk);
        if (count > 0) {
            buffered.append(chunk, static_cast<std::size_t>(count));
        } else if (count == 0) {
            stopReason = kEndOfInput;
        } else if (errno != EINTR) {
            stopReason = std::string("standard input failed: ") + std::strerror(errno);
        }
    }
}

}  // namespace standin_host
