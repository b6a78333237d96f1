#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#  include <sys/types.h>
#endif

#include "TestChild.h"

// The platform's side of a TestChild, in TestChildPosix.cpp and TestChildWindows.cpp.
class TestChild::Process {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // Starts the program (searched on PATH on POSIX) with the arguments, its standard input a
    // pipe of ours and its standard output and error another, with these variables added to
    // our environment. Throws std::system_error when it cannot be started.
    Process(const std::vector<std::string>& arguments, const Environment& extraEnvironment);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // Ends the program first if it still runs.
    ~Process();

    std::uint32_t Id() const;
    // Reads what the program wrote; 0 at the end of its output. The reader thread only.
    std::size_t Read(char* buffer, std::size_t size);
    // Throws std::system_error when the program no longer reads.
    void Write(std::string_view text);
    void CloseInput();
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
    void Kill();

    // The test program that runs now, as a path to start it again by.
    static std::string ThisProgram();
    // What a child needs to know of its parent beyond its role.
    static Environment ParentEnvironment();

private:
#if defined(_WIN32)
    void* process = nullptr;  // HANDLEs, kept without <windows.h> in this header
    void* input = nullptr;
    void* output = nullptr;
    std::uint32_t processId = 0;
#else
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::optional<int> exitCode;
#endif
};
