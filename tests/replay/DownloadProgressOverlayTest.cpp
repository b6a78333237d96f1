/*
 * Checks how reports of total and received bytes become a bar on the game's canvas.
 * ApplyProgressReport turns a report into a fraction in an atomic float, and the overlay draws a
 * frame from such a fraction: an empty bar, a fill over it and a label. The drawing goes to a
 * recording canvas, whose calls are compared number by number, and a real picture written to the
 * host's data folder sets the bar's size. The last test takes the same path through replay
 * requests, from the start of a download to the cached replay.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "LogConsole.h"
#include "RecordingHost.h"
#include "TestPicture.h"
#include "replay/DownloadProgress.h"
#include "replay/DownloadProgressOverlay.h"
#include "replay/ReplayRequests.h"

namespace {

using tarnwick::ApplyProgressReport;
using tarnwick::DownloadProgressOverlay;

// A bare braced list cannot be an argument of EXPECT_EQ, as the macro would split it at its
// commas; inside this call's parentheses it can.
std::vector<float> Numbers(std::initializer_list<float> numbers) { return numbers; }

// In the same form as Numbers gives, so that the two compare directly.
std::vector<float> Position(const CanvasCall& call) { return {call.position.X, call.position.Y}; }

// The text of the one label drawn on the canvas.
std::string DrawnLabel(const RecordingCanvas& canvas) {
    const std::vector<CanvasCall> strings = canvas.CallsNamed("DrawString");
    // ASSERT_EQ works only in functions returning void. The failure is recorded by hand instead,
    // and the early return keeps strings[0] from being read when nothing was drawn.
    if (strings.size() != 1) {
        ADD_FAILURE() << "expected one label, drawn: " << strings.size();
        return {};
    }
    return strings[0].text;
}

TEST(ProgressReportTest, TurnsTotalAndReceivedIntoTheFraction) {
    struct Case {
        const char* what;
        // The fraction held before the report. It counts only for data without a size, which adds
        // 0.05 to it; the other rows replace it, as 0.7 becomes 0 in the first.
        float before;
        double total;
        double received;
        float expected;
    };
    const Case cases[] = {
        {"nothing announced, nothing received", 0.7f, 0, 0, 0.f},
        {"a quarter", 0.f, 1000, 250, 0.25f},
        // Divided in single precision, 16777217 would first round to 2^24 and give 0x1p-24.
        {"divided in double, rounded once to float", 0.f, 16777217, 1, 0x1.fffffep-25f},
        {"more received than announced is not clamped", 0.f, 1000, 1500, 1.5f},
        {"complete", 0.3f, 1000, 1000, 1.f},
        {"data without a size steps the animation", 0.f, 0, 4096, 0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<float> progress{c.before};
        ApplyProgressReport(progress, c.total, c.received);
        // Compared exactly: 0x1p-24 is the very next float after the expected 0x1.fffffep-25, so a
        // tolerance of a few steps would let it through.
        EXPECT_EQ(progress.load(), c.expected);
    }
}

// The overlay with a real picture of the given size.
class OverlayTest : public ::testing::Test {
protected:
    OverlayTest() { UsePicture(400, 80); }

    // Replaces the overlay with one for a picture of this size. The size is in the file name, so
    // writing a new picture does not overwrite the one the present overlay was made from.
    void UsePicture(int width, int height) {
        const auto path = host.DataFolderPath() / fmt::format("bar-{}x{}.png", width, height);
        WriteTestPicture(path, width, height);
        overlay = std::make_unique<DownloadProgressOverlay>(
            std::make_unique<ImageWrapper>(path, false, false));
    }

    // One frame of the drawable with the given fraction, reached through a progress report.
    RecordingCanvas DrawFrame(float progress, Vector2 canvasSize = {1920, 1080}) {
        // With a total of 1 the fraction is the received number itself, so any value can be set
        // this way, even a negative one or NaN.
        overlay->ApplyReport(1.0, progress);
        // NaN is not equal to itself, so that case needs isnan on both sides.
        EXPECT_TRUE(overlay->Progress() == progress ||
                    (std::isnan(progress) && std::isnan(overlay->Progress())))
            << "a report of (1, p) reads as p";
        RecordingCanvas canvas(canvasSize);
        overlay->DrawProgressFrame(CanvasWrapper(&canvas));
        return canvas;
    }

    // The bar alone, anchored where the drawable anchors it on a 1920 x 1080 canvas.
    RecordingCanvas DrawBar(float progress) {
        RecordingCanvas canvas({1920, 1080});
        canvas.SetPosition(Vector2F{960, 723});
        overlay->DrawDownloadProgress(CanvasWrapper(&canvas), progress);
        return canvas;
    }

    // Declared before the overlay and so destroyed after it: the picture lies in this host's data
    // folder.
    RecordingHost host;
    std::unique_ptr<DownloadProgressOverlay> overlay;
};

TEST_F(OverlayTest, DrawsOnlyWhileTheFractionIsAboveZeroAndBelowOneHundred) {
    struct Case {
        float progress;
        bool drawn;
    };
    // Both bounds are exclusive. The upper one is a fraction of 100, not 100 percent, so a
    // complete download at 1 and an overfull one at 1.5 are still drawn. NaN is neither above 0
    // nor below 100 and draws nothing.
    const Case cases[] = {
        {0.f, false},   {-0.25f, false},
        {1e-6f, true},  {0.25f, true},
        {1.f, true},    {1.5f, true},
        {99.9f, true},  {100.f, false},
        {250.f, false}, {std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        const RecordingCanvas canvas = DrawFrame(c.progress);
        if (c.drawn) {
            EXPECT_EQ(canvas.CallsNamed("DrawTile").size(), 2u);
            EXPECT_EQ(canvas.CallsNamed("DrawString").size(), 1u);
        } else {
            // Not even a position or a colour is set.
            EXPECT_TRUE(canvas.Calls().empty());
        }
    }
}

TEST_F(OverlayTest, AnchorsTheBarAtHalfTheWidthAndTwoThirdsOfTheHeight) {
    struct Case {
        Vector2 canvas;
        std::vector<float> anchor;
    };
    // The factor for the height is 0.67 and not an exact two thirds: 1080 * 0.67 is 723.6, where
    // two thirds would give 720.
    const Case cases[] = {
        {{1920, 1080}, {960, 723}},  // 723.6 truncated
        {{1280, 720}, {640, 482}},   // 482.4
        {{1365, 767}, {682, 513}},   // 682.5 and 513.89
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}x{}", c.canvas.X, c.canvas.Y));
        const RecordingCanvas canvas = DrawFrame(0.5f, c.canvas);
        const std::vector<CanvasCall> moves = canvas.CallsNamed("SetPosition");
        ASSERT_FALSE(moves.empty());
        EXPECT_EQ(moves[0].numbers, c.anchor);
        const std::vector<CanvasCall> tiles = canvas.CallsNamed("DrawTile");
        ASSERT_EQ(tiles.size(), 2u);
        // The tile starts half its size up and left of the anchor: 200 is half of the picture's
        // 400, and 20 is half of the bar's 40, itself half of the picture's 80.
        EXPECT_EQ(Position(tiles[0]), Numbers({c.anchor[0] - 200, c.anchor[1] - 20}));
    }
}

TEST_F(OverlayTest, BarIsTintedFromRedThroughYellowToGreenAndLabelledOnItsCentre) {
    struct Case {
        float progress;
        float fillWidth;
        std::vector<float> tint;
        std::string label;
    };
    // The rows fit a red of 2 - 2p and a green of 2p, each capped at 1 but not at 0. At 0.25 red
    // would be 1.5 and becomes 1, with green 0.5; at 1.5 red is -1. The fill is 400 * p wide.
    const Case cases[] = {
        {0.25f, 100, {1, 0.5f, 0, 1}, "25.0%"}, {0.5f, 200, {1, 1, 0, 1}, "50.0%"},
        {0.75f, 300, {0.5f, 1, 0, 1}, "75.0%"}, {1.f, 400, {0, 1, 0, 1}, "100.0%"},
        {1.5f, 600, {-1, 1, 0, 1}, "150.0%"},  // more than announced: wider than the bar, red below
                                               // 0
    };
    const std::vector<float> topLeft{760, 703};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const RecordingCanvas canvas = DrawBar(c.progress);
        const std::vector<CanvasCall> tiles = canvas.CallsNamed("DrawTile");
        ASSERT_EQ(tiles.size(), 2u);
        // A tile's numbers begin with its drawn width and height, then the crop's left, top, width
        // and height, then the tint. A crop top of 40 is where the picture's lower half begins.
        const auto& t = c.tint;
        // The empty bar (lower half of the picture) at full width first, then the fill (upper
        // half) over it, cropped from the left and not stretched.
        EXPECT_EQ(tiles[0].numbers,
                  Numbers({400, 40, 0, 40, 400, 40, t[0], t[1], t[2], t[3], 0, 1}));
        EXPECT_EQ(Position(tiles[0]), topLeft);
        EXPECT_EQ(tiles[1].numbers,
                  Numbers({c.fillWidth, 40, 0, 0, c.fillWidth, 40, t[0], t[1], t[2], t[3], 0, 1}));
        EXPECT_EQ(Position(tiles[1]), topLeft);

        const std::vector<CanvasCall> measures = canvas.CallsNamed("GetStringSize");
        ASSERT_EQ(measures.size(), 1u);
        EXPECT_EQ(measures[0].text, c.label);
        // Measured with the same two numbers it is drawn with below; otherwise the centring would
        // be off.
        EXPECT_EQ(measures[0].numbers, Numbers({1, 1}));
        const std::vector<CanvasCall> strings = canvas.CallsNamed("DrawString");
        ASSERT_EQ(strings.size(), 1u);
        const CanvasCall& label = strings[0];
        EXPECT_EQ(label.text, c.label);
        EXPECT_EQ(label.numbers, Numbers({1, 1}));
        // The recording canvas measures 7 x 12 pixels a character: the label's centre is the
        // anchor.
        const float labelWidth = 7.f * static_cast<float>(c.label.size());
        // For "25.0%", five characters make 35 pixels, so the label starts at 960 - 17.5 = 942.5
        // and, half of 12 up, at 717. Unlike the bar's corner, this is not truncated.
        EXPECT_EQ(Position(label), Numbers({960 - labelWidth / 2, 723 - 6}));
        // Each tile is placed anew: a host canvas may move its position as it draws.
        std::vector<std::vector<float>> moves;
        // The first of the four moves is DrawBar's own. The overlay adds three: empty bar, fill
        // and label.
        for (const CanvasCall& move : canvas.CallsNamed("SetPosition")) {
            moves.push_back(move.numbers);
        }
        EXPECT_EQ(moves,
                  (std::vector<std::vector<float>>{{960, 723}, topLeft, topLeft, Position(label)}));
        const std::vector<CanvasCall> colours = canvas.CallsNamed("SetColor");
        // White is set just once, as the tiles carry their tint in their own numbers.
        ASSERT_EQ(colours.size(), 1u);
        EXPECT_EQ(colours[0].numbers, Numbers({255, 255, 255, 255}));
    }
}

TEST_F(OverlayTest, TopLeftHalvesThePictureSizeTruncatingToWholePixels) {
    struct Case {
        int width;
        int height;
        std::vector<float> topLeft;
        // The drawn height keeps its half pixel while the placing does not: a picture 81 high
        // gives a bar of 40.5, placed by 40 / 2 = 20, so its top is 723 - 20 = 703.
        float barHeight;
    };
    const Case cases[] = {
        {400, 80, {760, 703}, 40},
        {401, 80, {760, 703}, 40},     // 401 / 2 is 200: the left edge is the anchor minus 200
        {400, 81, {760, 703}, 40.5f},  // 40.5 truncated, then halved
        {400, 86, {760, 702}, 43},     // 43 / 2 is 21
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}x{}", c.width, c.height));
        UsePicture(c.width, c.height);
        // At a fraction of 1 the fill is as wide as the empty bar, so one width check serves both
        // tiles.
        const RecordingCanvas canvas = DrawFrame(1.f);
        const std::vector<CanvasCall> tiles = canvas.CallsNamed("DrawTile");
        ASSERT_EQ(tiles.size(), 2u);
        for (const CanvasCall& tile : tiles) {
            EXPECT_EQ(Position(tile), c.topLeft);
            EXPECT_EQ(tile.numbers[0], static_cast<float>(c.width));
            EXPECT_EQ(tile.numbers[1], c.barHeight);
        }
    }
}

TEST_F(OverlayTest, DataWithoutASizeCyclesFiveToNinetyFivePercentThenDisappears) {
    std::atomic<float> progress{0.f};
    float steps = 0.f;
    for (int step = 1; step <= 20; ++step) {
        SCOPED_TRACE(step);
        // The received amount grows, but without a total only its being above zero matters: each
        // report adds one step to the fraction left by the last.
        ApplyProgressReport(progress, 0, 1024.0 * step);
        // Repeats the additions the reports make, rounding included, so the exact comparison below
        // holds; 0.05f * step could round differently.
        steps += 0.05f;  // single precision, step by step
        const RecordingCanvas canvas = DrawFrame(progress.load());
        // Step 19 shows 95.0%. The next sum passes 1 and the fraction returns to 0, which draws no
        // bar, so 100% is not shown.
        if (step < 20) {
            EXPECT_EQ(progress.load(), steps);
            EXPECT_EQ(DrawnLabel(canvas), fmt::format("{}.0%", 5 * step));
        } else {
            EXPECT_GT(steps, 1.f);  // twenty single-precision steps overshoot 1
            EXPECT_EQ(progress.load(), 0.f);
            EXPECT_TRUE(canvas.Calls().empty());
        }
    }
}

TEST(OverlayOfRequestsTest, ADownloadShowsOneBarFromZeroAndACachedReplayNone) {
    RecordingHost host;
    ScopedLogConsole console;
    const auto picture = host.DataFolderPath() / "bar.png";
    WriteTestPicture(picture, 400, 80);
    // The setting is off and the activation does nothing, so this test moves no window.
    tarnwick::ReplayRequests requests(
        std::make_shared<GameWrapper>(),
        {std::make_shared<bool>(false), [] { return tarnwick::ReplaySite::Parse("tarnwick.com"); },
         [] {}},
        std::make_unique<ImageWrapper>(picture, false, false));
    EXPECT_EQ(requests.Overlay().Progress(), 0.f);
    // Leaves the fraction at 0.6, which would show as a 60% bar on the next frame if the new
    // download did not reset it.
    requests.Overlay().ApplyReport(10, 6);  // left over from an earlier download

    tarnwick::ReplayRequests::Message(requests).DownloadAndPlayReplay("abc", "token");
    ASSERT_EQ(host.RequestCount(), 1u);
    EXPECT_EQ(host.DrawableCount(), 1u);
    // The drawable is already registered, as the count above shows, but a fraction of 0 draws
    // nothing.
    EXPECT_TRUE(host.PumpGameThread().Calls().empty());  // reset to 0: nothing yet

    host.ReportProgress(0, 1000, 250);
    const RecordingCanvas canvas = host.PumpGameThread();
    const std::vector<CanvasCall> tiles = canvas.CallsNamed("DrawTile");
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[1].numbers[0], 100.f);  // a quarter of the picture's 400 pixels
    EXPECT_EQ(DrawnLabel(canvas), "25.0%");

    // The size has to match: a body far shorter than announced counts as a failed download and is
    // not stored, and the next request would then find nothing in the cache.
    host.CompleteRequest(0, 200, std::string(1000, 'r'));  // as many bytes as announced
    EXPECT_EQ(host.DrawableCount(), 0u);

    // The cache goes by the id alone, so another token still finds the stored replay: no new
    // request and no drawable.
    tarnwick::ReplayRequests::Message(requests).DownloadAndPlayReplay("abc", "another token");
    EXPECT_EQ(host.CountLines("Replay for this id already downloaded. Using cached file"), 1u);
    EXPECT_EQ(host.DrawableCount(), 0u);
    EXPECT_EQ(host.RequestCount(), 1u);
}

}  // namespace
