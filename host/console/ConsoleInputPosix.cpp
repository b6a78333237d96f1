#include "host/console/ConsoleInput.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace standin_host {

namespace {

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// Stop requests of other threads: the first reason, and a pipe whose reading end wakes the
// waiting thread. The pipe lasts as long as the process, so that a request made as the input
// closes writes to no descriptor that was closed or reused.
struct StopRequests {
    std::mutex mutex;
    std::string reason;
    int pipe[2] = {-1, -1};

    StopRequests() {
        if (pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            throw SystemError("cannot open a pipe for stop requests");
        }
    }
};

StopRequests& Requests() {
    static StopRequests* requests = new StopRequests();
    return *requests;
}

}  // namespace

// Standard input, and the stop signals read from a descriptor instead of being handled.
struct ConsoleInput::Sources {
    int signalDescriptor = -1;
};

ConsoleInput::ConsoleInput() : sources(std::make_unique<Sources>()) {
    Requests();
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

void ConsoleInput::RequestStop(const std::string& reason) {
    StopRequests& requests = Requests();
    std::lock_guard lock(requests.mutex);
    if (requests.reason.empty()) {
        requests.reason = reason;
        const char wake = 1;
        // The pipe is empty until now, so the byte fits.
        [[maybe_unused]] const ssize_t written = write(requests.pipe[1], &wake, 1);
    }
}

void ConsoleInput::WaitForInput() {
    StopRequests& requests = Requests();
    pollfd descriptors[] = {{STDIN_FILENO, POLLIN, 0},
                            {sources->signalDescriptor, POLLIN, 0},
                            {requests.pipe[0], POLLIN, 0}};
    if (poll(descriptors, 3, -1) < 0) {
        if (errno == EINTR) {
            return;
        }
        throw SystemError("waiting for standard input failed");
    }
    if ((descriptors[2].revents & POLLIN) != 0) {
        std::lock_guard lock(requests.mutex);
        stopReason = requests.reason;
        return;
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
