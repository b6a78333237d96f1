#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

// A program started by a test, with a pipe to its standard input and its standard output read
// line by line as it comes. Killed if still running when the object goes.
class ChildProcess {
public:
    enum class ErrorStream {
        kTestsOwn,
        // Read as lines too, interleaved with standard output as the program writes them.
        kWithOutput,
    };

    explicit ChildProcess(const std::vector<std::string>& arguments,
                          ErrorStream errors = ErrorStream::kTestsOwn);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void WriteLine(const std::string& line);
    void CloseInput();
    void Signal(int signal);

    // The first output line that matches, waiting up to timeout for it; nothing on time-out.
    std::optional<std::string> WaitForLine(const std::function<bool(const std::string&)>& matches,
                                           std::chrono::milliseconds timeout);
    bool WaitForLine(const std::string& exact, std::chrono::milliseconds timeout);
    std::vector<std::string> Lines() const;
    // Waits up to timeout for the program to end; its exit code, or -signal if a signal ended it.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

private:
    void ReadOutput();

    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::optional<int> exitCode;

    // Guards lines and outputEnded, written by the reader thread, read by the test.
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    bool outputEnded = false;
    std::thread reader;
};
