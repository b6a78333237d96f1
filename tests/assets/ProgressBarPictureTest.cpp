#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "RecordingHost.h"
#include "assets/ProgressBarArt.h"

namespace {

// The committed picture, read by the same loader the plugin draws it with.
class ProgressBarPictureTest : public ::testing::Test {
protected:
    RecordingHost host;  // hears the loader's complaint if the file cannot be read
    ImageWrapper committed{TARNWICK_PROGRESS_BAR_PICTURE, false, false};
    RgbaPicture drawn = DrawProgressBarPicture();
};

TEST_F(ProgressBarPictureTest, CommittedFileHoldsWhatTheGeneratorDraws) {
    ASSERT_EQ(committed.Width(), drawn.width) << ::testing::PrintToString(host.Lines());
    ASSERT_EQ(committed.Height(), drawn.height);
    std::size_t differingBytes = 0;
    for (std::size_t i = 0; i < drawn.pixels.size(); ++i) {
        differingBytes += committed.Pixels()[i] != drawn.pixels[i] ? 1 : 0;
    }
    EXPECT_EQ(differingBytes, 0u)
        << "assets/progress_bar.png is stale: build the target regenerate_progress_bar";
}

// The overlay draws the lower half at full width and the upper half cropped over it, tinted
// alike: the two bars must share their outline, and the fill must be the lighter one.
TEST_F(ProgressBarPictureTest, FilledBarIsLighterAndSharesTheEmptyBarsOutline) {
    ASSERT_EQ(drawn.width, 400);
    ASSERT_EQ(drawn.height, 80);
    const std::size_t rowBytes = static_cast<std::size_t>(drawn.width) * 4;
    const std::size_t halfBytes = rowBytes * kProgressBarHeight;
    std::size_t outlineMismatches = 0;
    double filledGrey = 0;
    double emptyGrey = 0;
    std::size_t opaquePixels = 0;
    for (std::size_t i = 0; i < halfBytes; i += 4) {
        const std::uint8_t* filled = &drawn.pixels[i];
        const std::uint8_t* empty = &drawn.pixels[halfBytes + i];
        outlineMismatches += (filled[3] == 0) != (empty[3] == 0) ? 1 : 0;
        if (filled[3] == 255) {
            filledGrey += filled[0];
            emptyGrey += empty[0];
            ++opaquePixels;
        }
    }
    EXPECT_EQ(outlineMismatches, 0u);
    ASSERT_GT(opaquePixels, halfBytes / 4 / 2);  // mostly bar, little margin
    EXPECT_GT(filledGrey / static_cast<double>(opaquePixels), 160.0);
    EXPECT_LT(emptyGrey / static_cast<double>(opaquePixels), 80.0);
    // Rounded ends: the corners stay clear.
    EXPECT_EQ(drawn.pixels[3], 0);
    EXPECT_EQ(drawn.pixels[rowBytes - 1], 0);
}

}  // namespace
