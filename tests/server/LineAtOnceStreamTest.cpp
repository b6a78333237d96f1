/*
 * Checks when text put into a LineAtOnceStream reaches the C FILE beneath it: at a flush, behind
 * what the FILE already held, or sooner once much has piled up. The tests read the temporary file
 * back through Contents.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "server/LineAtOnceStream.h"

namespace {

using tarnwick::LineAtOnceStream;

struct FileCloser {
    // unique_ptr skips its deleter for null, so a failed tmpfile never reaches fclose.
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string Contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// As the WebSocket library's logger writes a line: in pieces, then a flush.
TEST(LineAtOnceStreamTest, WritesWhatCameWhenFlushedAfterWhatTheCStreamHeld) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
    ASSERT_NE(file, nullptr);
    LineAtOnceStream stream(file.get());
    std::fputs("before\n", file.get());  // held in the C stream's buffer

    stream << "[" << 12 << "] "
           << "[connect] " << std::string("a line") << "\n";
    // Contents flushes only the FILE, so the line still held in `stream` is absent.
    EXPECT_EQ(Contents(file.get()), "before\n");
    stream.flush();
    EXPECT_TRUE(stream.good());
    // Contents left the FILE reading; this turns it back to writing, at the end.
    std::fseek(file.get(), 0, SEEK_END);
    stream << "second" << '\n' << std::flush;
    EXPECT_EQ(Contents(file.get()), "before\n[12] [connect] a line\nsecond\n");
}

TEST(LineAtOnceStreamTest, TextNeverFlushedIsWrittenOnceItGrowsLarge) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
    ASSERT_NE(file, nullptr);
    LineAtOnceStream stream(file.get());
    const std::string chunk(1024, 'x');
    for (int i = 0; i < 100; ++i) {
        stream << chunk;
    }
    const std::size_t written = Contents(file.get()).size();
    EXPECT_GE(written, 64u * 1024u);
    EXPECT_LT(written, 100u * 1024u);  // the rest waits for the flush
}

}  // namespace
