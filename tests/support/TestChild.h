#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Running a test again in a process of its own, for what must not reach the test process or
// the machine: a lowered descriptor limit, a network namespace. Linux only.

struct ChildOutcome {
    // The child's exit code; -1 when it was ended by a signal or ran out of time.
    int exitCode = -1;
    // Its standard output and error together; of a long one, only the start and the end.
    std::string output;
};

// A child process that reads a pipe of ours as its standard input and whose standard output
// and error come back to us, read all the time so that a child that floods them never blocks.
class ChildProcess {
public:
    // Starts the program (searched on PATH) with the arguments and these variables added to our
    // environment. Throws std::system_error when it cannot be started.
    ChildProcess(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& extraEnvironment);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills the child if it still runs.
    ~ChildProcess();

    pid_t Pid() const { return pid; }
    // The next whole line of output (from its first 64 KiB); nothing when the output ended or
    // the time ran out first.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    // Writes the text and a line end to the child's standard input.
    void WriteLine(const std::string& text);
    // Ends the child's standard input.
    void CloseInput();
    // Waits for the child to end, killing it past the timeout.
    ChildOutcome Wait(std::chrono::milliseconds timeout);

private:
    void ReadOutput(int output);

    // The test's thread only.
    pid_t pid = -1;
    int input = -1;
    std::optional<int> exitCode;
    std::thread reader;

    // Written by the reader thread, read by the test's thread.
    std::mutex mutex;
    std::condition_variable changed;
    // The start of the output, then its latest part, with how much was left out between.
    std::string output;
    std::string tail;
    std::size_t leftOut = 0;
    // Where ReadLine goes on in output.
    std::size_t lineStart = 0;
    bool outputEnded = false;
};

// Starts the current test again in a new process; `wrapper` goes in front of the program
// ({"unshare", "--net"} runs the child in a network namespace of its own). The child sees
// IsTestChild().
std::unique_ptr<ChildProcess> StartCurrentTestInChild(const std::vector<std::string>& wrapper = {});
// The same, waiting for the child to end.
ChildOutcome RunCurrentTestInChild(const std::vector<std::string>& wrapper = {},
                                   std::chrono::seconds timeout = std::chrono::seconds(120));

// Whether this process is a child started by StartCurrentTestInChild.
bool IsTestChild();

// Whether this process is in another network namespace than the test that started it, so that
// changing its interfaces cannot touch the machine's.
bool HasNetworkNamespaceOfItsOwn();

// Runs a program found on PATH, its output going to ours, and returns its exit code; -1 when it
// could not run or was ended by a signal.
int RunCommand(const std::vector<std::string>& arguments);

// CPU time (user and system) that a process has used so far, from /proc.
std::chrono::duration<double> ProcessCpuTime(pid_t process);
