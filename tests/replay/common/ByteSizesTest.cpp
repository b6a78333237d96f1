/*
 * Two tables of inputs and expected texts pin how byte counts read to a user, alone or as progress
 * towards a total.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "replay/common/ByteSizes.h"

namespace {

TEST(ByteSizesTest, SizesReadInDecimalUnits) {
    struct Case {
        std::uintmax_t bytes;
        const char* readable;
    };
    // A unit starts where the rounded tenth reaches 1.0: 949999 still reads 950.0 KB, while 950000
    // is 0.95 MB and reads 1.0 MB. GB is the largest unit here, so 5497558138880 stays in it.
    const Case cases[] = {
        {0, "0 bytes"},         {949, "949 bytes"},
        {950, "1.0 KB"},  // not "950 bytes" beside a "1.0 KB" a byte later
        {1200, "1.2 KB"},       {949999, "950.0 KB"},
        {950000, "1.0 MB"},  // rounded to a tenth of a megabyte, never "1000.0 KB"
        {10485760, "10.5 MB"},  {118400000, "118.4 MB"},
        {2300000000, "2.3 GB"}, {5497558138880, "5497.6 GB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tarnwick::ReadableSize(c.bytes), c.readable) << c.bytes;
    }
}

TEST(ByteSizesTest, ProgressIsReadInTheUnitOfTheWhole) {
    struct Case {
        std::uintmax_t received;
        std::uintmax_t total;
        const char* readable;
    };
    // The total picks the unit for both figures, so 40000 of 10000000 reads 0.0 MB; a total of 0
    // leaves the received count alone.
    const Case cases[] = {
        {4500000, 10000000, "4.5 of 10.0 MB"},
        {4718592, 10485760, "4.7 of 10.5 MB"},
        {40000, 10000000, "0.0 of 10.0 MB"},
        {4500000, 0, "4.5 MB"},  // no size announced
        {0, 0, "0 bytes"},
        {300, 600, "300 of 600 bytes"},
        {600, 1200, "0.6 of 1.2 KB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tarnwick::ReadableProgress(c.received, c.total), c.readable)
            << c.received << " of " << c.total;
    }
}

}  // namespace
