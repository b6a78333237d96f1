#pragma once

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TemporaryFolder.h"
#include "host/program/ConsoleOutput.h"

// A host console whose lines go to a file that the test reads back.
class ConsoleCapture {
public:
    ConsoleCapture()
        : file_(std::fopen((folder_.Path() / "console.txt").c_str(), "w")), console_(file_, {false, false}) {}
    ~ConsoleCapture() { std::fclose(file_); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    standin_host::ConsoleOutput& Console() { return console_; }

    std::vector<std::string> Lines() const {
        std::ifstream file(folder_.Path() / "console.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Waits up to timeout for the line; lines are written by other threads, so it looks again
    // every few milliseconds until then.
    bool WaitForLine(const std::string& expected, std::chrono::milliseconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (const auto& line : Lines()) {
                if (line == expected) {
                    return true;
                }
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    TemporaryFolder folder_;
    std::FILE* file_;
    standin_host::ConsoleOutput console_;
};
