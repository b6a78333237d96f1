#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// Running the current test again in a process of its own, for what must not reach the test
// process or the machine (a lowered descriptor limit, a network namespace), what has to happen
// in another process (a window that is not ours) or what ends a process (exiting with the
// plugin loaded). The child runs the same test, and TestChildRole() tells it what to do.

class TestChild {
public:
    // Starts this test program again, running only the current test, with `role` for the child
    // to read. `wrapper` goes in front of the program ({"unshare", "--net"} runs the child in a
    // network namespace of its own; POSIX only). The child's standard input is a pipe of ours,
    // its standard output and error come back to us. Throws std::system_error when it cannot
    // be started.
    explicit TestChild(const std::string& role = "child",
                       const std::vector<std::string>& wrapper = {});
    TestChild(const TestChild&) = delete;
    TestChild& operator=(const TestChild&) = delete;
    // Ends the child's input, gives the child a few seconds to go, then ends it.
    ~TestChild();

    // The child's process id.
    std::uint32_t Id() const;
    // The next whole line of output (from its first 64 KiB), without its line end; nothing
    // when the output ended or the time ran out first.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    // Reads lines until this one; false when the output ended or the time ran out first.
    bool WaitForLine(const std::string& line, std::chrono::milliseconds timeout);
    // Writes the text and a line end to the child's standard input.
    void WriteLine(const std::string& text);
    // Ends the child's standard input: a child that reads it to the end then goes.
    void CloseInput();
    // The child's exit code (-1 when a signal ended it); nothing while it still runs after the
    // timeout.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
    // Everything the child printed so far, of a long output only the start and the end.
    std::string Output();

    // The platform's side: starting the program, its pipes, waiting for it and ending it.
    class Process;

private:
    void ReadOutput();

    std::unique_ptr<Process> process;
    std::thread reader;

    // Written by the reader thread, read by the test's thread.
    std::mutex mutex;
    std::condition_variable changed;
    // The start of the output, then its latest part, with how much was left out between.
    std::string output;
    std::string tail;
    std::size_t leftOut = 0;
    bool outputEnded = false;
    // Where ReadLine goes on in output. The test's thread only.
    std::size_t lineStart = 0;
};

struct ChildOutcome {
    // The child's exit code; -1 when it was ended by a signal or ran out of time.
    int exitCode = -1;
    std::string output;
};

// Runs the current test in a child (as TestChild does) with its input closed, and waits for it
// to end, ending it past the timeout.
ChildOutcome RunCurrentTestInChild(const std::vector<std::string>& wrapper = {},
                                   std::chrono::seconds timeout = std::chrono::seconds(120));

// What this process was started for, when a TestChild started it; empty in the test itself.
std::string TestChildRole();
inline bool IsTestChild() { return !TestChildRole().empty(); }

// In a child: runs the case of `cases` whose `role` this child was started for, and returns
// true (a role that names no case fails the child's test). In the test itself: returns false.
template <typename Cases, typename Run>
bool RunChildCase(const Cases& cases, Run run) {
    const std::string role = TestChildRole();
    if (role.empty()) {
        return false;
    }
    for (const auto& c : cases) {
        if (role == c.role) {
            run(c);
            return true;
        }
    }
    ADD_FAILURE() << "unknown role " << role;
    return true;
}

#if !defined(_WIN32)
// Whether this process runs in another network namespace than the test that started it.
bool HasNetworkNamespaceOfItsOwn();
// Runs a program (searched on PATH) to its end; its exit code, -1 when it could not run.
int RunCommand(const std::vector<std::string>& arguments);
// The processor time a process of this machine has used so far.
std::chrono::duration<double> ProcessCpuTime(std::uint32_t process);
#endif
