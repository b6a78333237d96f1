#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#  define NOMINMAX
#endif
#include <windows.h>

// Running the current test again in a process of its own, on Windows, for what has to happen in
// another process (a window that is not ours) or must end a process (exiting with the plugin
// loaded). The child runs the same test, with TestChildRole() telling it what to do instead;
// its standard output comes back to us line by line.
class WindowsTestChild {
public:
    // Throws std::system_error when the child cannot be started.
    explicit WindowsTestChild(const std::string& role);
    WindowsTestChild(const WindowsTestChild&) = delete;
    WindowsTestChild& operator=(const WindowsTestChild&) = delete;
    // Ends the child's input, waits a little for it and then ends it.
    ~WindowsTestChild();

    DWORD ProcessId() const { return information.dwProcessId; }
    HANDLE Process() const { return information.hProcess; }
    // Waits until the child prints this line after those that earlier calls looked at; false
    // when its output ended or the time ran out first.
    bool WaitForLine(const std::string& line, std::chrono::milliseconds timeout);
    // Ends the child's standard input: a child that reads it until the end then goes.
    void CloseInput();
    // The child's exit code; nothing when it still runs after the timeout.
    std::optional<DWORD> WaitForExit(std::chrono::milliseconds timeout);
    // Everything the child printed so far, for failure messages.
    std::string Output();

private:
    void ReadOutput();

    PROCESS_INFORMATION information{};
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    std::thread reader;

    // Written by the reader thread, read by the test's thread.
    std::mutex mutex;
    std::condition_variable changed;
    std::string printed;
    std::size_t searchedUpTo = 0;
    bool outputEnded = false;
};

// What this process was started for, when a WindowsTestChild started it; empty in the test
// itself.
std::string TestChildRole();
