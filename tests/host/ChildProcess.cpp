/*
 * Runs a program with its standard input and output connected to pipes, and collects what it
 * prints. A reader thread splits the output into lines and, at its end, sets outputEnded; the
 * waiting methods sleep on the condition variable that it notifies. The exit code is stored once
 * the process has been reaped, and the destructor goes by it to decide whether there is still a
 * process to kill.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, ErrorStream errors) {
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps these descriptors out of the child; the copies dup2 makes below lack the
    // flag and survive. Otherwise the child would hold the writing end of its own input and never
    // see it end.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        throw SystemError("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    if (errors == ErrorStream::kWithOutput) {
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDERR_FILENO);
    }
    // The child starts with no signal blocked, whatever this test process blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        // posix_spawn wants non-const pointers. They point into the arguments, which outlive the
        // call.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent must give up the child's ends: while it held the output's writing end, the reader
    // would never see the end of the output.
    close(toChild[0]);
    close(fromChild[1]);
    input = toChild[1];
    output = fromChild[0];
    if (spawned != 0) {
        close(input);
        close(output);
        // posix_spawn returns its error instead of setting errno, from which SystemError takes its
        // text.
        errno = spawned;
        throw SystemError("cannot start " + arguments.front());
    }
    // A write to a child that has already gone must fail, not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
    // Started last, because it reads from output as soon as it runs.
    reader = std::thread([this] { ReadOutput(); });
}

ChildProcess::~ChildProcess() {
    // Without an exit code the process has not been reaped, so the pid still belongs to it.
    if (!exitCode) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    if (input >= 0) {
        close(input);
    }
    // Joined before output is closed, so the thread never reads from a closed or reused
    // descriptor.
    reader.join();
    close(output);
}

void ChildProcess::WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    if (write(input, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw SystemError("writing to the child's standard input");
    }
}

void ChildProcess::CloseInput() {
    close(input);
    // Tells the destructor that nothing is left to close.
    input = -1;
}

void ChildProcess::Signal(int signal) { kill(pid, signal); }

std::optional<std::string> ChildProcess::WaitForLine(
    const std::function<bool(const std::string&)>& matches, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    // Kept across wake-ups, so one call tests each line once. A new call starts from the first
    // line again and can find lines printed long ago. The predicate runs with the mutex held, so
    // it must not call Lines().
    std::size_t checked = 0;
    std::optional<std::string> found;
    changed.wait_for(lock, timeout, [&] {
        for (; checked < lines.size(); ++checked) {
            if (matches(lines[checked])) {
                found = lines[checked];
                return true;
            }
        }
        // Ends the wait early when no more lines can come; found is then empty, as on a time-out.
        return outputEnded;
    });
    return found;
}

bool ChildProcess::WaitForLine(const std::string& exact, std::chrono::milliseconds timeout) {
    return WaitForLine([&exact](const std::string& line) { return line == exact; }, timeout)
        .has_value();
}

std::vector<std::string> ChildProcess::Lines() const {
    std::lock_guard lock(mutex);
    return lines;
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    if (!exitCode) {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, timeout, [this] { return outputEnded; })) {
            return std::nullopt;
        }
        lock.unlock();
        int status = 0;
        waitpid(pid, &status, 0);
        // An exit with 3 gives 3, an end by SIGKILL gives -9. It is kept because a process can be
        // reaped only once.
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    return exitCode;
}

void ChildProcess::ReadOutput() {
    // Holds the unfinished line between reads: "ab\ncd" followed by "e\n" yields "ab" and "cde".
    std::string pending;
    char chunk[4096];
    for (;;) {
        const ssize_t count = read(output, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        pending.append(chunk, static_cast<std::size_t>(count));
        std::lock_guard lock(mutex);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;
             pending.erase(0, end + 1)) {
            lines.push_back(pending.substr(0, end));
        }
        changed.notify_all();
    }
    std::lock_guard lock(mutex);
    // A last line without a line break still counts.
    if (!pending.empty()) {
        lines.push_back(pending);
    }
    outputEnded = true;
    changed.notify_all();
}
