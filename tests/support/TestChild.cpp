#include "TestChild.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "PollUntil.h"

#include <algorithm>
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

constexpr char kChildVariable[] = "TARNWICK_TEST_CHILD";
constexpr char kParentNamespaceVariable[] = "TARNWICK_TEST_PARENT_NETNS";
// How much of a child's output is kept from its start and from its end: enough for a test's
// report, and bounded for a child that floods its output.
constexpr std::size_t kHeadKept = 64 * 1024;
constexpr std::size_t kTailKept = 64 * 1024;

std::string NetworkNamespace() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/ns/net", error).string();
}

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
    return std::nullopt;
}

std::system_error LastError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& extraEnvironment) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.emplace_back(*variable);
    }
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<std::string> texts = arguments;

    int inputPipe[2];
    int outputPipe[2];
    if (pipe2(inputPipe, O_CLOEXEC) != 0) {
        throw LastError("pipe2");
    }
    if (pipe2(outputPipe, O_CLOEXEC) != 0) {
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
    // The child starts with SIGPIPE at its default, whatever WriteLine did to ours.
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
    close(inputPipe[0]);
    close(outputPipe[1]);
    if (spawned != 0) {
        close(inputPipe[1]);
        close(outputPipe[0]);
        throw std::system_error(spawned, std::generic_category(), "start " + texts[0]);
    }
    input = inputPipe[1];
    reader = std::thread(&ChildProcess::ReadOutput, this, outputPipe[0]);
}

ChildProcess::~ChildProcess() {
    CloseInput();
    if (!exitCode) {
        kill(pid, SIGKILL);  // our own child, by its id
        exitCode = Reap(pid, true);
    }
    reader.join();
}

void ChildProcess::ReadOutput(int outputPipe) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = read(outputPipe, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        const std::lock_guard<std::mutex> lock(mutex);
        const std::size_t toHead =
            std::min(kHeadKept - output.size(), static_cast<std::size_t>(count));
        output.append(buffer, toHead);
        tail.append(buffer + toHead, static_cast<std::size_t>(count) - toHead);
        if (tail.size() > 2 * kTailKept) {
            leftOut += tail.size() - kTailKept;
            tail.erase(0, tail.size() - kTailKept);
        }
        changed.notify_all();
    }
    close(outputPipe);
    const std::lock_guard<std::mutex> lock(mutex);
    outputEnded = true;
    changed.notify_all();
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, timeout, [this] {
        return outputEnded || output.find('\n', lineStart) != std::string::npos;
    });
    const std::size_t end = output.find('\n', lineStart);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    std::string line = output.substr(lineStart, end - lineStart);
    lineStart = end + 1;
    return line;
}

void ChildProcess::WriteLine(const std::string& text) {
    // A child that has ended must fail the write, not end the test with SIGPIPE.
    static const bool pipeSignalIgnored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)pipeSignalIgnored;
    const std::string line = text + "\n";
    std::string_view left = line;
    while (!left.empty()) {
        const ssize_t written = write(input, left.data(), left.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            throw LastError("write to the child");
        }
        left.remove_prefix(static_cast<std::size_t>(written));
    }
}

void ChildProcess::CloseInput() {
    if (input >= 0) {
        close(input);
        input = -1;
    }
}

ChildOutcome ChildProcess::Wait(std::chrono::milliseconds timeout) {
    ChildOutcome outcome;
    if (!exitCode) {
        // The end of a child gives no signal that a thread can wait on.
        PollUntil(
            [this] {
                exitCode = Reap(pid, false);
                return exitCode.has_value();
            },
            timeout);
    }
    if (!exitCode) {
        kill(pid, SIGKILL);
        Reap(pid, true);
        exitCode = -1;
        outcome.output =
            "(killed: still running after " + std::to_string(timeout.count()) + " ms)\n";
    }
    outcome.exitCode = *exitCode;
    // The child has ended; its output ends once every process that shares the pipe has too.
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(10), [this] { return outputEnded; });
    const std::string gap =
        leftOut > 0 ? "\n[... " + std::to_string(leftOut) + " bytes left out ...]\n" : "";
    outcome.output = output + gap + tail + outcome.output;
    return outcome;
}

std::unique_ptr<ChildProcess> StartCurrentTestInChild(const std::vector<std::string>& wrapper) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> arguments = wrapper;
    // Read here: under a wrapper, /proc/self/exe would name the wrapper.
    arguments.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    arguments.push_back(std::string("--gtest_filter=") + test->test_suite_name() + "." +
                        test->name());
    return std::make_unique<ChildProcess>(
        arguments,
        std::vector<std::string>{std::string(kChildVariable) + "=1",
                                 std::string(kParentNamespaceVariable) + "=" + NetworkNamespace()});
}

ChildOutcome RunCurrentTestInChild(const std::vector<std::string>& wrapper,
                                   std::chrono::seconds timeout) {
    const std::unique_ptr<ChildProcess> child = StartCurrentTestInChild(wrapper);
    child->CloseInput();
    return child->Wait(timeout);
}

bool IsTestChild() { return std::getenv(kChildVariable) != nullptr; }

bool HasNetworkNamespaceOfItsOwn() {
    const char* parent = std::getenv(kParentNamespaceVariable);
    const std::string own = NetworkNamespace();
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

std::chrono::duration<double> ProcessCpuTime(pid_t process) {
    std::ifstream file("/proc/" + std::to_string(process) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name, in parentheses, may hold spaces: count fields after its end.
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) {
        throw std::runtime_error("cannot read /proc/" + std::to_string(process) + "/stat");
    }
    std::istringstream fields(stat.substr(nameEnd + 2));
    std::string skipped;
    for (int field = 3; field < 14; ++field) {
        fields >> skipped;
    }
    unsigned long long userTicks = 0;
    unsigned long long systemTicks = 0;
    fields >> userTicks >> systemTicks;
    return std::chrono::duration<double>(static_cast<double>(userTicks + systemTicks) /
                                         static_cast<double>(sysconf(_SC_CLK_TCK)));
}
