#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TemporaryFolder.h"
#include "host/console/ProcessStreams.h"

using namespace std::chrono_literals;
using standin_host::ProcessStreams;

namespace {

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// A pseudo terminal: what a program writes to the terminal can be read back on the controller.
class PseudoTerminal {
public:
    PseudoTerminal() : controller(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0) {
            throw SystemError("cannot open a pseudo terminal");
        }
        terminal = open(ptsname(controller), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal < 0) {
            close(controller);
            throw SystemError("cannot open the terminal side of the pseudo terminal");
        }
    }
    ~PseudoTerminal() {
        close(terminal);
        close(controller);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int Terminal() const { return terminal; }

    // What arrived until text is among it, or until the deadline passes.
    std::string ReadUntil(const std::string& text, std::chrono::milliseconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string arrived;
        while (arrived.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{controller, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char chunk[256];
            const ssize_t count = read(controller, chunk, sizeof chunk);
            if (count <= 0) {
                break;
            }
            arrived.append(chunk, static_cast<std::size_t>(count));
        }
        return arrived;
    }

private:
    int controller;
    int terminal = -1;
};

// A descriptor of this test process replaced by a copy of another while the object lives, the
// original put back after.
class ReplacedDescriptor {
public:
    ReplacedDescriptor(int replaced, int replacement)
        : target(replaced), original(fcntl(replaced, F_DUPFD_CLOEXEC, 3)) {
        std::fflush(nullptr);
        if (original < 0 || dup2(replacement, target) < 0) {
            throw SystemError("cannot replace descriptor " + std::to_string(target));
        }
    }
    ~ReplacedDescriptor() {
        std::fflush(nullptr);
        dup2(original, target);
        close(original);
    }
    ReplacedDescriptor(const ReplacedDescriptor&) = delete;
    ReplacedDescriptor& operator=(const ReplacedDescriptor&) = delete;

private:
    const int target;
    const int original;
};

std::string Contents(const std::filesystem::path& path) {
    std::string contents;
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
        char chunk[256];
        for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
            contents.append(chunk, count);
        }
        std::fclose(file);
    }
    return contents;
}

// Standard output is a terminal and standard error a file, as when a person runs the host
// with its errors kept; the streams are then sent to the output file and, at the end, back.
TEST(ProcessStreamsTest, TheConsoleKeepsTheTerminalWhileOutputAndErrorGoToTheFileUntilTheEnd) {
    TemporaryFolder folder;
    const auto output = folder.Path() / "output.log";
    const auto errorsBefore = folder.Path() / "errors.txt";
    PseudoTerminal terminal;
    const int errorsFile =
        open(errorsBefore.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(errorsFile, 0);

    // Gathered while this process's own streams are elsewhere, where a failure would be unseen;
    // checked once they are back.
    bool terminalBefore = false;
    bool terminalAfterSending = false;
    bool outputIsTerminal = true;
    {
        ReplacedDescriptor outputReplaced(STDOUT_FILENO, terminal.Terminal());
        ReplacedDescriptor errorReplaced(STDERR_FILENO, errorsFile);
        {
            ProcessStreams streams;
            terminalBefore = streams.ConsoleIsTerminal();
            streams.SendOutputTo(output);
            terminalAfterSending = streams.ConsoleIsTerminal();
            outputIsTerminal = isatty(STDOUT_FILENO) == 1;
            std::fputs("written to standard output\n", stdout);
            std::fflush(stdout);
            std::fputs("written to standard error\n", stderr);
            std::fputs("a console line\n", streams.Console());
            std::fflush(nullptr);
        }
        std::fputs("standard output after the end\n", stdout);
        std::fputs("standard error after the end\n", stderr);
        std::fflush(nullptr);
    }
    close(errorsFile);

    EXPECT_TRUE(terminalBefore);
    EXPECT_TRUE(terminalAfterSending)
        << "the console must follow the kept terminal, not descriptor 1";
    EXPECT_FALSE(outputIsTerminal);
    const std::string onTerminal = terminal.ReadUntil("standard output after the end", 5s);
    EXPECT_NE(onTerminal.find("a console line"), std::string::npos) << onTerminal;
    EXPECT_NE(onTerminal.find("standard output after the end"), std::string::npos) << onTerminal;
    EXPECT_EQ(onTerminal.find("written to standard output"), std::string::npos) << onTerminal;
    EXPECT_EQ(Contents(output), "written to standard output\nwritten to standard error\n");
    EXPECT_EQ(Contents(errorsBefore), "standard error after the end\n");
}

}  // namespace
