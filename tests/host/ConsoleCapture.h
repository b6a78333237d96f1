/*
 * Gives a test a real ConsoleOutput over a file in a temporary folder, and reads that file back as
 * lines. Nothing is cached: each look opens the file again, so it sees what has reached the file
 * by then.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "PollUntil.h"
#include "TemporaryFolder.h"
#include "host/console/ConsoleOutput.h"

// A host console whose lines go to a file that the test reads back.
class ConsoleCapture {
public:
    // Neither timestamps nor a terminal, so the file holds the bare lines.
    ConsoleCapture()
        : file(std::fopen((folder.Path() / "console.txt").string().c_str(), "w")),
          console(file, {false, false}) {}
    ~ConsoleCapture() { std::fclose(file); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    standin_host::ConsoleOutput& Console() { return console; }

    std::vector<std::string> Lines() const {
        std::ifstream written(folder.Path() / "console.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(written, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Waits up to timeout for the line, which other threads write.
    bool WaitForLine(const std::string& expected, std::chrono::milliseconds timeout) const {
        // A file announces no change, so it is read anew on each try until the line turns up.
        return PollUntil(
            [&] {
                const auto lines = Lines();
                return std::find(lines.begin(), lines.end(), expected) != lines.end();
            },
            timeout);
    }

private:
    // The order matters: the file is opened inside the folder, and the console is built on the
    // file.
    TemporaryFolder folder;
    std::FILE* file;
    standin_host::ConsoleOutput console;
};
