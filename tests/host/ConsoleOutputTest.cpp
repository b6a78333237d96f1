/*
 * Checks the exact bytes ConsoleOutput writes, with and without a terminal and with timestamps.
 * Each test passes its writes to a helper that runs them against a console over a temporary file.
 */
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "TemporaryFolder.h"
#include "host/console/ConsoleOutput.h"

using standin_host::ConsoleOutput;

namespace {

// Runs the writes against a console over a file and returns every byte it wrote.
template <typename Writes>
std::string Written(ConsoleOutput::Settings settings, Writes writes) {
    TemporaryFolder folder;
    const auto path = folder.Path() / "out.txt";
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    {
        // The block ends the console while its file is still open. Reading waits until fclose has
        // flushed the remaining bytes.
        ConsoleOutput console(file, settings);
        writes(console);
    }
    std::fclose(file);
    std::ifstream written(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()};
}

TEST(ConsoleOutputTest, WithoutATerminalOnlyTheLinesAreWritten) {
    // A status leaves no trace here, while an empty line still produces its line break.
    const std::string written = Written({false, false}, [](ConsoleOutput& console) {
        console.SetStatus("Overlay: 5.0%");
        console.WriteLine("Attempting to download the replay with id abc");
        console.WriteLine("");
        console.SetStatus({});
    });
    EXPECT_EQ(written, "Attempting to download the replay with id abc\n\n");
}

TEST(ConsoleOutputTest, OnATerminalTheStatusStaysBelowTheLines) {
    const std::string written = Written({false, true}, [](ConsoleOutput& console) {
        console.SetStatus("Overlay: 5.0%");
        console.SetStatus("Overlay: 5.0%");
        console.WriteLine("line");
        console.SetStatus("two\nrows");
        console.SetStatus({});
        console.WriteLine("after");
    });
    const std::string erase = "\r\033[2K";
    // Repeating the same status writes nothing. A line erases the status, prints itself and draws
    // the status again. The line break in "two\nrows" becomes a space, since the erase sequence
    // clears a single row. After the status is cleared, "after" comes without any escape codes.
    EXPECT_EQ(written, "\033[7mOverlay: 5.0%\033[0m" + erase + "line\n\033[7mOverlay: 5.0%\033[0m" +
                           erase + "\033[7mtwo rows\033[0m" + erase + "after\n");
}

TEST(ConsoleOutputTest, TimestampsPrefixEachLine) {
    const std::string written =
        Written({true, false}, [](ConsoleOutput& console) { console.WriteLine("Plugin loaded"); });
    EXPECT_TRUE(
        std::regex_match(written, std::regex(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] Plugin loaded\n)")))
        << written;
}

}  // namespace
