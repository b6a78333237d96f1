/*
 * Checks the wording of byte counts and the clearing of a cache folder that is told to stop
 * midway.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "TemporaryFolder.h"
#include "replay/CacheContents.h"

namespace {

namespace fs = std::filesystem;

TEST(CacheContentsTest, SizesReadAsAPersonReadsThem) {
    struct Case {
        std::uintmax_t bytes;
        const char* readable;
    };
    // GB is the largest unit, so 5 * 1024 GB reads as 5120.0 GB. One byte under a GB reads as 1.0
    // GB, not as 1024.0 MB.
    const Case cases[] = {
        {0, "0 bytes"},         {1023, "1023 bytes"},         {1024, "1.0 KB"},
        {1536, "1.5 KB"},       {10485760, "10.0 MB"},        {1073741823, "1.0 GB"},
        {1073741824, "1.0 GB"}, {5497558138880, "5120.0 GB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tarnwick::ReadableSize(c.bytes), c.readable) << c.bytes;
    }
}

TEST(CacheContentsTest, ClearingStopsWhenAskedAndSaysSo) {
    TemporaryFolder folder;
    for (int i = 0; i < 5; ++i) {
        std::ofstream(folder.Path() / (std::to_string(i) + ".replay")) << "replay";
    }
    int asked = 0;
    // The first two answers are false and the third is true: two files go and three stay, as the
    // question comes before each removal.
    const tarnwick::CacheClearing clearing =
        tarnwick::ClearCache(folder.Path(), [&asked] { return ++asked > 2; });
    EXPECT_TRUE(clearing.stopped);
    EXPECT_EQ(clearing.removed, 2u);
    EXPECT_EQ(tarnwick::SummarizeCache(folder.Path()).replays, 3u);
}

}  // namespace
