/*
 * Starts a program with posix_spawnp between two pipes, one feeding its standard input and one
 * bringing back its output and errors together, then waits for it or kills it by its process id.
 * Waiting and killing share exitCode: once a child has been reaped, the system may give its id to
 * another process, so the pid is used for either only while exitCode is empty. The free functions
 * compare network namespaces, run a command to its end and read a process's processor time from
 * /proc.
 */
#include "TestChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PollUntil.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

extern char** environ;

namespace {

constexpr char kParentNamespaceVariable[] = "TARNWICK_TEST_PARENT_NETNS";

// The link's target identifies the namespace, in the form "net:[4026531992]", so equal texts mean
// the same namespace. A failed read gives an empty string.
std::string NetworkNamespace() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/ns/net", error).string();
}

// The pointers lead into the strings of texts, which must outlive them and stay unchanged. The
// null at the end is how the spawn call finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// The child's exit code once it has ended; nothing while it runs (asked without blocking).
std::optional<int> Reap(pid_t child, bool block) {
    int status = 0;
    pid_t ended = 0;
    do {
        ended = waitpid(child, &status, block ? 0 : WNOHANG);
    } while (ended < 0 && errno == EINTR);
    if (ended == child) {
        return ExitCode(status);
    }
    if (ended < 0) {
        return -1;  // not our child any more
    }
    // Reached only when not blocking: waitpid then gives 0 for a child that still runs.
    return std::nullopt;
}

std::system_error LastError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

}  // namespace

TestChild::Process::Process(const std::vector<std::string>& arguments,
                            const Environment& extraEnvironment) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.emplace_back(*variable);
    }
    for (const auto& [name, value] : extraEnvironment) {
        environment.push_back(name + "=" + value);
    }
    std::vector<std::string> texts = arguments;

    int inputPipe[2];
    int outputPipe[2];
    // With O_CLOEXEC all four ends close in the child when it starts the program; only the copies
    // made by adddup2 stay open there. A write end of the input pipe left open in the child would
    // keep its own input from ever ending.
    if (pipe2(inputPipe, O_CLOEXEC) != 0) {
        throw LastError("pipe2");
    }
    if (pipe2(outputPipe, O_CLOEXEC) != 0) {
        // Taken before the closes, which may change errno.
        const std::system_error error = LastError("pipe2");
        close(inputPipe[0]);
        close(inputPipe[1]);
        throw error;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDERR_FILENO);
    // The child starts with SIGPIPE at its default, whatever Write did to ours.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv = Pointers(texts);
    std::vector<char*> envp = Pointers(environment);
    const int spawned =
        posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // These ends now belong to the child. If this process kept the write end of the output pipe,
    // Read would never see the end of the output.
    close(inputPipe[0]);
    close(outputPipe[1]);
    // posix_spawnp returns the error number instead of setting errno, so LastError does not serve
    // here. The destructor does not run after a throw from the constructor, hence the closes by
    // hand.
    if (spawned != 0) {
        close(inputPipe[1]);
        close(outputPipe[0]);
        throw std::system_error(spawned, std::generic_category(), "start " + texts[0]);
    }
    input = inputPipe[1];
    output = outputPipe[0];
}

TestChild::Process::~Process() {
    CloseInput();
    if (!exitCode) {
        Kill();
    }
    close(output);
}

std::uint32_t TestChild::Process::Id() const { return static_cast<std::uint32_t>(pid); }

// Blocks until there is output. The end of the output and a read error both give 0, which ends the
// reader's loop.
std::size_t TestChild::Process::Read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t count = read(output, buffer, size);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return count > 0 ? static_cast<std::size_t>(count) : 0;
    }
}

void TestChild::Process::Write(std::string_view text) {
    // A child that has ended must fail the write, not end the test with SIGPIPE.
    static const bool pipeSignalIgnored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)pipeSignalIgnored;
    // One write may take only part of the text: if 3 bytes of 10 go through, the next round sends
    // the other 7.
    while (!text.empty()) {
        const ssize_t written = write(input, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            throw LastError("write to the child");
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void TestChild::Process::CloseInput() {
    if (input >= 0) {
        close(input);
        // Marks the pipe as closed, so a repeated call cannot close a descriptor whose number has
        // since gone to something else.
        input = -1;
    }
}

std::optional<int> TestChild::Process::WaitForExit(std::chrono::milliseconds timeout) {
    // The end of a child gives no signal that a thread can wait on.
    PollUntil(
        [this] {
            if (!exitCode) {
                // Reaping works once for each child, so the result is kept, and later calls return
                // it without asking again.
                exitCode = Reap(pid, false);
            }
            return exitCode.has_value();
        },
        timeout);
    return exitCode;
}

void TestChild::Process::Kill() {
    if (!exitCode) {
        kill(pid, SIGKILL);  // our own child, by its id
        // Waits until the child is really gone, so that no zombie is left. The code is -1 unless
        // the child had exited by itself just before the signal.
        exitCode = Reap(pid, true);
    }
}

std::string TestChild::Process::ThisProgram() {
    // Read here: under a wrapper, /proc/self/exe would name the wrapper.
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

TestChild::Process::Environment TestChild::Process::ParentEnvironment() {
    // Read in the parent, for HasNetworkNamespaceOfItsOwn to compare with the child's own.
    return {{kParentNamespaceVariable, NetworkNamespace()}};
}

bool HasNetworkNamespaceOfItsOwn() {
    const char* parent = std::getenv(kParentNamespaceVariable);
    const std::string own = NetworkNamespace();
    // A name that is absent or empty, on either side, gives false: a namespace that could not be
    // read does not count as a different one.
    return parent != nullptr && *parent != '\0' && !own.empty() && own != parent;
}

int RunCommand(const std::vector<std::string>& arguments) {
    std::vector<std::string> texts = arguments;
    std::vector<char*> argv = Pointers(texts);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    return Reap(child, true).value_or(-1);
}

std::chrono::duration<double> ProcessCpuTime(std::uint32_t process) {
    std::ifstream file("/proc/" + std::to_string(process) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name, in parentheses, may hold spaces: count fields after its end.
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) {
        throw std::runtime_error("cannot read /proc/" + std::to_string(process) + "/stat");
    }
    std::istringstream fields(stat.substr(nameEnd + 2));
    std::string skipped;
    // The text after the name begins with field 3, so this skips fields 3 to 13 and leaves 14 and
    // 15, the user and system time in clock ticks. At 100 ticks a second, 250 and 50 make 3
    // seconds.
    for (int field = 3; field < 14; ++field) {
        fields >> skipped;
    }
    unsigned long long userTicks = 0;
    unsigned long long systemTicks = 0;
    fields >> userTicks >> systemTicks;
    return std::chrono::duration<double>(static_cast<double>(userTicks + systemTicks) /
                                         static_cast<double>(sysconf(_SC_CLK_TCK)));
}
