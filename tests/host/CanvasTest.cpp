/*
 * Draws pictures and text through SoftwareCanvas into a small in-memory Framebuffer and compares
 * the resulting pixels exactly. The picture tests share a fixture that writes a 4 x 2 PNG, loads
 * it through ImageWrapper and turns the frame into rows of letters, so that an expected image can
 * be read in the source. The text tests build their own frames and measure the box of pixels that
 * left the background. The last tests check the PNG writer that the fixture relies on, by decoding
 * what it wrote and by making it fail.
 */
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TemporaryFolder.h"
#include "host/drawing/Framebuffer.h"
#include "host/drawing/SoftwareCanvas.h"
#include "ostrel/ImageWrapper.h"
#include "pngfile/PngFile.h"

using standin_host::Framebuffer;
using standin_host::Rgba;
using standin_host::SoftwareCanvas;

namespace {

// Red, green and blue differ, so a mix-up of channels shows even in pixels that nothing was drawn
// on.
constexpr Rgba kBackground{10, 20, 30, 255};

// The test picture, 4 x 2, one letter per pixel; 'w' is white at alpha 128.
const std::map<char, Rgba> kColours = {
    {'.', kBackground},
    {'R', {255, 0, 0, 255}},
    {'G', {0, 255, 0, 255}},
    {'B', {0, 0, 255, 255}},
    {'W', {255, 255, 255, 255}},
    {'K', {0, 0, 0, 255}},
    {'g', {128, 128, 128, 255}},
    {'Y', {255, 255, 0, 255}},
    // White at alpha 128 over the background: 255 * 128/255 + 10 * 127/255 and so on.
    {'w', {133, 138, 143, 255}},
};
// The letter 'w' has two meanings: in this source picture it is white at alpha 128, while in a
// frame it is the result of blending that over the background, {133, 138, 143}.
const char* const kPicture[] = {"RGBW", "KgYw"};

class CanvasTest : public ::testing::Test {
protected:
    // Fills the frame before anything else, so a test that draws once can rely on a clean
    // background; tests that loop over cases fill it again themselves.
    CanvasTest() : frame(16, 8) {
        frame.Fill(kBackground);
        std::vector<std::uint8_t> pixels;
        for (const char* row : kPicture) {
            for (const char* letter = row; *letter != '\0'; ++letter) {
                // The map holds the blended colour for 'w', so the unblended source colour has to
                // be given here. A letter missing from the map makes at() throw, which fails the
                // test at set-up.
                const Rgba colour =
                    *letter == 'w' ? Rgba{255, 255, 255, 128} : kColours.at(*letter);
                pixels.insert(pixels.end(), {colour.r, colour.g, colour.b, colour.a});
            }
        }
        const auto path = folder.Path() / "picture.png";
        // The size must agree with kPicture: 2 rows of 4 letters at 4 bytes each give 32 bytes.
        WriteRgbaPng(path, 4, 2, pixels);
        picture = std::make_unique<ImageWrapper>(path, false, false);
    }

    // The frame as rows of letters; '?' for a colour without a letter.
    std::vector<std::string> FrameLetters() const {
        std::vector<std::string> rows;
        for (int y = 0; y < frame.Height(); ++y) {
            std::string row;
            for (int x = 0; x < frame.Width(); ++x) {
                char letter = '?';
                // The loop needs no early exit: the colours in the map are all different, so at
                // most one letter matches a pixel. A new entry must keep them distinct, or the
                // later letter would win.
                for (const auto& [candidate, colour] : kColours) {
                    if (colour == frame.At(x, y)) {
                        letter = candidate;
                    }
                }
                row += letter;
            }
            rows.push_back(row);
        }
        return rows;
    }

    // Declared before the picture, so it is destroyed after it and the file's folder outlives the
    // image loaded from it.
    TemporaryFolder folder;
    Framebuffer frame;
    std::unique_ptr<ImageWrapper> picture;
};

TEST_F(CanvasTest, DrawTileCropsScalesAndClipsThePicture) {
    struct Case {
        const char* name;
        Vector2F position;
        // The first two are the size on the canvas, the last four the region of the picture in its
        // own pixels. Region u 1, v 0, 2 x 2 takes columns 1 and 2 of both rows, "GB" over "gY". A
        // 2 x 1 region drawn 4 x 2 turns each source pixel into a 2 x 2 block, hence "RRGG" twice.
        float width, height, u, v, uWidth, vHeight;
        std::vector<std::string> expected;
    };
    // clang-format off
    const Case cases[] = {
        {"whole picture 1:1", {1, 1}, 4, 2, 0, 0, 4, 2,
         {"................", ".RGBW...........", ".KgYw...........", "................",
          "................", "................", "................", "................"}},
        {"region cropped", {0, 0}, 2, 2, 1, 0, 2, 2,
         {"GB..............", "gY..............", "................", "................",
          "................", "................", "................", "................"}},
        {"region stretched twice", {2, 3}, 4, 2, 0, 0, 2, 1,
         {"................", "................", "................", "..RRGG..........",
          "..RRGG..........", "................", "................", "................"}},
        {"left half of the upper row, as a progress fill", {5, 5}, 2, 1, 0, 0, 2, 1,
         {"................", "................", "................", "................",
          "................", ".....RG.........", "................", "................"}},
        {"past the canvas's lower right corner", {14, 7}, 4, 2, 0, 0, 4, 2,
         {"................", "................", "................", "................",
          "................", "................", "................", "..............RG"}},
        {"past the canvas's upper left corner", {-2, -1}, 4, 2, 0, 0, 4, 2,
         {"Yw..............", "................", "................", "................",
          "................", "................", "................", "................"}},
        {"region wider than the picture", {0, 0}, 8, 1, 0, 0, 8, 1,
         {"RGBW............", "................", "................", "................",
          "................", "................", "................", "................"}},
        {"nothing for a zero width", {0, 0}, 0, 2, 0, 0, 4, 2,
         {"................", "................", "................", "................",
          "................", "................", "................", "................"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one frame, so what the previous case drew has to go first. The canvas is
        // new each time too, which keeps a position from carrying over.
        frame.Fill(kBackground);
        SoftwareCanvas canvas(frame);
        // Negative positions must cut the picture rather than shift it: at {-2, -1} the frame's
        // pixel (0, 0) shows picture pixel (2, 1), so only "Yw" is left.
        canvas.SetPosition(c.position);
        // A tint of all ones leaves the colours as they are, but the picture's own alpha still
        // blends, which is why 'w' appears in the expected rows.
        canvas.DrawTile(picture.get(), c.width, c.height, c.u, c.v, c.uWidth, c.vHeight,
                        {1, 1, 1, 1}, 0, 1);
        EXPECT_EQ(FrameLetters(), c.expected);
    }
}

TEST_F(CanvasTest, DrawTileMultipliesByTheTintAndBlendsByAlpha) {
    struct Case {
        const char* name;
        LinearColor tint;
        // Covers the four opaque pixels R, G, B and W only; the lower row with its
        // half-transparent pixel is not drawn here.
        std::vector<Rgba> expectedUpperRow;
    };
    // Tint channels run from 0 to 1 and multiply the picture's, rounding to nearest: red 255 * 0.5
    // is 127.5 and becomes 128. A tint alpha of 0.5 mixes with the background, so the red pixel
    // becomes 127.5 + 5 = 132.5, stored as 133, with green 20 * 0.5 = 10 and blue 30 * 0.5 = 15.
    const Case cases[] = {
        {"red halved, blue removed",
         {0.5f, 1, 0, 1},
         {{128, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 0, 255}, {128, 255, 0, 255}}},
        {"half transparent",
         {1, 1, 1, 0.5f},
         {{133, 10, 15, 255}, {5, 138, 15, 255}, {5, 10, 143, 255}, {133, 138, 143, 255}}},
        // A fraction above 1 gives a red tint below 0; it must darken, not wrap around.
        {"negative channel",
         {-0.2f, 1, 0, 1},
         {{0, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 0, 255}, {0, 255, 0, 255}}},
        {"fully transparent", {1, 1, 1, 0}, {kBackground, kBackground, kBackground, kBackground}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame.Fill(kBackground);
        SoftwareCanvas canvas(frame);
        // No position is set, so this also relies on a new canvas starting at the upper left
        // corner.
        canvas.DrawTile(picture.get(), 4, 1, 0, 0, 4, 1, c.tint, 0, 1);
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(frame.At(x, 0), c.expectedUpperRow[static_cast<std::size_t>(x)])
                << "pixel " << x;
        }
        // The first pixel to the right of the tile must be untouched, whatever the tint.
        EXPECT_EQ(frame.At(4, 0), kBackground);
    }
}

TEST_F(CanvasTest, AMissingPictureDrawsNothing) {
    SoftwareCanvas canvas(frame);
    canvas.DrawTile(nullptr, 4, 2, 0, 0, 4, 2, {1, 1, 1, 1}, 0, 1);
    // The fixture has just filled the frame, so all 8 rows must still be background.
    EXPECT_EQ(FrameLetters(), std::vector<std::string>(8, "................"));
}

// The box of the pixels that differ from the background.
struct Box {
    // Starts inside out, so Empty() holds until a pixel is added and the first pixel replaces all
    // four sides. Right and bottom are exclusive: a single pixel at (7, 5) gives 7, 5, 8, 6 and a
    // width of 8 - 7 = 1.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool Empty() const { return right < left; }
};

Box DrawnBox(const Framebuffer& frame, Rgba background) {
    Box box;
    for (int y = 0; y < frame.Height(); ++y) {
        for (int x = 0; x < frame.Width(); ++x) {
            if (frame.At(x, y) != background) {
                // The new box is built completely from the old one before it is assigned, so no
                // side is computed from a half-updated box.
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
            }
        }
    }
    return box;
}

TEST(CanvasTextTest, StringSizeIsTheBoxOfWhatDrawStringDraws) {
    struct Case {
        std::string text;
        float xScale;
        float yScale;
    };
    // Unequal scales would expose swapped axes. The others cover glyphs of differing height, a
    // line break, and bytes outside printable ASCII, which must be measured and drawn alike even
    // if they have no glyph of their own.
    const Case cases[] = {
        {"50.0%", 1, 1}, {"100.0%", 1, 1}, {"Ag", 1, 1},         {"._", 1, 1},
        {"-", 1, 1},     {"100.0%", 2, 3}, {"two\nlines", 1, 1}, {"caf\xc3\xa9 \x01", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " at " + std::to_string(c.xScale) + " x " + std::to_string(c.yScale));
        Framebuffer frame(200, 100);
        frame.Fill(kBackground);
        SoftwareCanvas canvas(frame);
        const Vector2F size = canvas.GetStringSize(c.text, c.xScale, c.yScale);
        // Away from the corner and with unequal coordinates, so text that ignores the position or
        // swaps its axes is caught.
        canvas.SetPosition(Vector2F{7, 5});
        canvas.SetColor({255, 255, 255, 255});
        canvas.DrawString(c.text, c.xScale, c.yScale);

        const Box box = DrawnBox(frame, kBackground);
        ASSERT_FALSE(box.Empty());
        // The drawn pixels must begin exactly at the position: a blank margin left or above would
        // break this and make the measured size wrong.
        EXPECT_EQ(box.left, 7);
        EXPECT_EQ(box.top, 5);
        EXPECT_EQ(static_cast<float>(box.right - box.left), size.X);
        EXPECT_EQ(static_cast<float>(box.bottom - box.top), size.Y);
        // A string is recorded once and whole, even when its line break spreads it over two rows.
        EXPECT_EQ(canvas.Texts(), std::vector<std::string>{c.text});
    }
}

TEST(CanvasTextTest, ScalesStretchTheTextAlongEachAxis) {
    // Only measured, never drawn on, so it need not be large enough for the text.
    Framebuffer frame(8, 8);
    SoftwareCanvas canvas(frame);
    const Vector2F plain = canvas.GetStringSize("42.5%", 1, 1);
    const Vector2F scaled = canvas.GetStringSize("42.5%", 2, 3);
    EXPECT_GT(plain.X, 0);
    EXPECT_GT(plain.Y, 0);
    // Exact equality is meant: scaling multiplies the finished size, with no extra spacing or
    // rounding.
    EXPECT_EQ(scaled.X, plain.X * 2);
    EXPECT_EQ(scaled.Y, plain.Y * 3);
    const Vector2F empty = canvas.GetStringSize("", 1, 1);
    EXPECT_EQ(empty.X, 0);
    EXPECT_EQ(empty.Y, 0);
}

TEST(CanvasTextTest, TextTakesTheColourSetBefore) {
    struct Case {
        const char* name;
        LinearColor colour;
        Rgba expected;
    };
    // Unlike the tint of DrawTile, these channels run from 0 to 255, alpha included. An alpha of
    // 127.5 is one half: 255 * 0.5 + 10 * 0.5 = 132.5 gives 133 for red.
    const Case cases[] = {
        {"opaque red", {255, 0, 0, 255}, {255, 0, 0, 255}},
        {"white at half opacity", {255, 255, 255, 127.5f}, {133, 138, 143, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Framebuffer frame(60, 20);
        frame.Fill(kBackground);
        SoftwareCanvas canvas(frame);
        canvas.SetColor(c.colour);
        canvas.DrawString("#", 1, 1);
        const Box box = DrawnBox(frame, kBackground);
        ASSERT_FALSE(box.Empty());
        for (int y = box.top; y < box.bottom; ++y) {
            for (int x = box.left; x < box.right; ++x) {
                const Rgba pixel = frame.At(x, y);
                // Either untouched or exactly the text colour: glyphs have no softened edges, and
                // no pixel may be blended twice, which would make half-opaque white brighter than
                // expected.
                EXPECT_TRUE(pixel == kBackground || pixel == c.expected) << x << "," << y;
            }
        }
    }
}

TEST(PngFileTest, WritesTheFrameLosslessly) {
    TemporaryFolder folder;
    // Width and height differ, so exchanging them cannot go unnoticed; the two blends mark the
    // last and the first pixel.
    Framebuffer frame(5, 3);
    frame.Fill(kBackground);
    frame.Blend(4, 2, 200, 100, 50, 1);
    frame.Blend(0, 0, 255, 255, 255, 0.5f);
    const auto path = folder.Path() / "shot.png";
    WriteRgbaPng(path, frame.Width(), frame.Height(), frame.Pixels());

    const ImageWrapper decoded(path, false, false);
    ASSERT_EQ(decoded.Width(), 5);
    ASSERT_EQ(decoded.Height(), 3);
    // Compares every byte, alpha included, so a writer that dropped or premultiplied alpha would
    // fail.
    EXPECT_EQ(decoded.Pixels(), frame.Pixels());
}

TEST(PngFileTest, SaysWhichFileCouldNotBeWritten) {
    TemporaryFolder folder;
    // The folder in between is never created, so opening the file must fail.
    const auto path = folder.Path() / "missing-folder" / "shot.png";
    try {
        const Framebuffer blank(2, 2);
        WriteRgbaPng(path, blank.Width(), blank.Height(), blank.Pixels());
        // Reached only if the write reported nothing. An exception of a type other than
        // runtime_error is not caught below and fails the test as well.
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
        // The message must carry the system's reason besides the path.
        EXPECT_NE(std::string(error.what()).find("No such file"), std::string::npos)
            << error.what();
    }
}

}  // namespace
