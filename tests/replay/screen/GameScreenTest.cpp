#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "LogConsole.h"
#include "RecordingHost.h"
#include "ShownOnScreen.h"
#include "SmallVolume.h"
#include "TestPicture.h"
#include "replay/ReplayRequests.h"
#include "replay/download/DownloadProgress.h"
#include "replay/download/RunningDownloads.h"
#include "replay/screen/GameScreen.h"
#include "replay/screen/ReplayNotices.h"
#include "widepath/WidePath.h"

namespace {

using std::chrono::seconds;
using tarnwick::DownloadProgress;
using tarnwick::GameScreen;
using tarnwick::ReplayNotices;
using tarnwick::RunningDownloads;
using TimePoint = std::chrono::steady_clock::time_point;

std::vector<float> Numbers(std::initializer_list<float> numbers) { return numbers; }

std::vector<float> Position(const CanvasCall& call) { return {call.position.X, call.position.Y}; }

TEST(ProgressReportTest, TurnsTotalAndReceivedIntoTheFraction) {
    struct Case {
        const char* what;
        double before;  // received of 1, reported first
        double total;
        double received;
        float expected;
    };
    const Case cases[] = {
        {"nothing announced, nothing received", 0.7, 0, 0, 0.f},
        {"a quarter", 0, 1000, 250, 0.25f},
        // Divided in single precision, 16777217 would first round to 2^24 and give 0x1p-24.
        {"divided in double, rounded once to float", 0, 16777217, 1, 0x1.fffffep-25f},
        {"more received than announced is not clamped", 0, 1000, 1500, 1.5f},
        {"complete", 0.3, 1000, 1000, 1.f},
        {"data without a size steps the animation", 0, 0, 4096, 0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadProgress progress;
        progress.Apply(1, c.before);
        progress.Apply(c.total, c.received);
        EXPECT_EQ(progress.Fraction(), c.expected);
    }
}

tarnwick::FailureFacts WithStatus(int status) {
    tarnwick::FailureFacts facts;
    facts.status = status;
    return facts;
}

// The game screen with a real picture of the given size, the running downloads it shows and
// a clock that stands still unless a test moves it.
class ScreenTest : public ::testing::Test {
protected:
    ScreenTest() { UsePicture(400, 80); }

    void UsePicture(int width, int height) {
        const auto path = host.DataFolderPath() / fmt::format("bar-{}x{}.png", width, height);
        WriteTestPicture(path, width, height);
        screen = std::make_unique<GameScreen>(std::make_unique<ImageWrapper>(path, false, false),
                                              running, [this] { return now; });
        overlay = std::make_unique<tarnwick::DownloadProgressOverlay>(
            std::make_unique<ImageWrapper>(path, false, false));
    }

    std::shared_ptr<RunningDownloads::Download> Start(const std::string& id) {
        return running->TryStart(id, now).download;
    }
    // What a download's progress closure does with a report.
    void Report(RunningDownloads::Download& reported, double total, double received) {
        reported.Reports().Report(total, received, now);
        reported.Progress().Apply(total, received);
    }

    RecordingCanvas Frame(Vector2 canvasSize = {1920, 1080}) {
        RecordingCanvas canvas(canvasSize);
        screen->DrawFrame(CanvasWrapper(&canvas));
        return canvas;
    }
    // One frame with one download at the given fraction, reached through a report.
    RecordingCanvas FrameAt(float progress, Vector2 canvasSize = {1920, 1080}) {
        if (!only) {
            only = Start("abc");
        }
        only->Progress().Apply(1.0, progress);
        return Frame(canvasSize);
    }
    // The bar alone, anchored where the screen anchors the first bar on a 1920 x 1080 canvas,
    // with text at twice its size.
    RecordingCanvas DrawBar(float progress) {
        RecordingCanvas canvas({1920, 1080});
        canvas.SetPosition(Vector2F{960, 723});
        overlay->DrawDownloadProgress(CanvasWrapper(&canvas), progress, 2.f);
        return canvas;
    }

    RecordingHost host;
    ScopedLogConsole console;
    TimePoint now{};
    const std::shared_ptr<RunningDownloads> running =
        std::make_shared<RunningDownloads>(4, std::chrono::minutes(1));
    std::unique_ptr<GameScreen> screen;
    std::unique_ptr<tarnwick::DownloadProgressOverlay> overlay;
    // The download of FrameAt.
    std::shared_ptr<RunningDownloads::Download> only;
};

// The tiles of the bars, not of the backdrops behind text: those are one stretched pixel.
std::vector<CanvasCall> BarTiles(const RecordingCanvas& canvas) {
    std::vector<CanvasCall> tiles;
    for (const CanvasCall& tile : canvas.CallsNamed("DrawTile")) {
        if (tile.numbers[4] != 1.f) {
            tiles.push_back(tile);
        }
    }
    return tiles;
}

TEST_F(ScreenTest, DrawsTheBarOnlyWhileTheFractionIsAboveZeroAndBelowOneHundred) {
    struct Case {
        float progress;
        bool drawn;
    };
    const Case cases[] = {
        {0.f, false},   {-0.25f, false},
        {1e-6f, true},  {0.25f, true},
        {1.f, true},    {1.5f, true},
        {99.9f, true},  {100.f, false},
        {250.f, false}, {std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        const RecordingCanvas canvas = FrameAt(c.progress);
        const ShownOnScreen shown = ReadScreen(canvas);
        // The download's label stands whatever the bar shows: it is running.
        EXPECT_EQ(shown.barLabels.size(), 1u);
        EXPECT_EQ(BarTiles(canvas).size(), c.drawn ? 2u : 0u);
        EXPECT_EQ(shown.percentages.size(), c.drawn ? 1u : 0u);
    }
}

TEST_F(ScreenTest, AnchorsTheFirstBarAtHalfTheWidthAndTwoThirdsOfTheHeight) {
    struct Case {
        Vector2 canvas;
        std::vector<float> anchor;
    };
    const Case cases[] = {
        {{1920, 1080}, {960, 723}},  // 723.6 truncated
        {{1280, 720}, {640, 482}},   // 482.4
        {{1365, 767}, {682, 513}},   // 682.5 and 513.89
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}x{}", c.canvas.X, c.canvas.Y));
        const RecordingCanvas canvas = FrameAt(0.5f, c.canvas);
        const std::vector<CanvasCall> tiles = BarTiles(canvas);
        ASSERT_EQ(tiles.size(), 2u);
        EXPECT_EQ(Position(tiles[0]), Numbers({c.anchor[0] - 200, c.anchor[1] - 20}));
    }
}

TEST_F(ScreenTest, EachDownloadHasABarOfItsOwnLabelledWithItsReplayAndSize) {
    const auto first = Start("demo-001");
    const auto second = Start("a-replay-id-far-too-long-for-one-line");
    Report(*first, 10485760, 4718592);
    Report(*second, 0, 4500000);  // no size announced: the animation's first step
    RecordingCanvas canvas = Frame();
    ShownOnScreen shown = ReadScreen(canvas);
    EXPECT_EQ(shown.barLabels, (std::vector<std::string>{"demo-001: 4.7 of 10.5 MB",
                                                         "a-replay-id-far-too-l...: 4.5 MB"}));
    EXPECT_EQ(shown.percentages, (std::vector<std::string>{"45.0%", "5.0%"}));
    EXPECT_EQ(shown.fills, Numbers({400 * 0.45f, 400 * 0.05f}));
    // The second stands above the first, clear of it and of its label.
    const std::vector<CanvasCall> tiles = BarTiles(canvas);
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_EQ(tiles[0].position.Y, 723 - 20);
    EXPECT_LT(tiles[2].position.Y + 40, tiles[0].position.Y - 24);

    // A report of one moves its own bar alone.
    Report(*second, 0, 4600000);
    shown = ReadScreen(Frame());
    EXPECT_EQ(shown.percentages, (std::vector<std::string>{"45.0%", "10.0%"}));
    EXPECT_EQ(shown.barLabels[0], "demo-001: 4.7 of 10.5 MB");

    // A download that ends takes its bar with it, and the other stands where the first did.
    running->Finish(*first);
    canvas = Frame();
    EXPECT_EQ(ReadScreen(canvas).barLabels,
              std::vector<std::string>{"a-replay-id-far-too-l...: 4.6 MB"});
    EXPECT_EQ(BarTiles(canvas)[0].position.Y, 723 - 20);
}

TEST_F(ScreenTest, TextIsAtLeastSixteenPixelsHighAndGrowsWithTheScreen) {
    // The recording canvas measures a line 12 pixels high at scale 1; the scale is whole.
    struct Case {
        Vector2 canvas;
        float scale;
    };
    const Case cases[] = {
        {{640, 360}, 2},    // never below 16 pixels
        {{1280, 720}, 2},   // 16 wanted: 24
        {{1920, 1080}, 2},  // 24
        {{2560, 1440}, 3},  // 32 wanted: 36
        {{3840, 2160}, 4},  // 48
    };
    screen->Notices().Failed("abc", tarnwick::RequestFailure::kNotFound, WithStatus(404));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.canvas.Y);
        const RecordingCanvas canvas = FrameAt(0.5f, c.canvas);
        const std::vector<CanvasCall> strings = canvas.CallsNamed("DrawString");
        ASSERT_EQ(strings.size(), 4u);  // the bar's label, percentage and its shadow, the notice
        for (const CanvasCall& text : strings) {
            EXPECT_EQ(text.numbers, Numbers({c.scale, c.scale})) << text.text;
            EXPECT_GE(12 * c.scale, std::max(16.f, static_cast<float>(c.canvas.Y) / 45.f));
        }
    }
}

TEST_F(ScreenTest, NoticesStandOnABackdropForSomeSecondsAtMostFiveAtOnce) {
    screen->Notices().Playing("first", true);
    now += seconds(2);
    screen->Notices().Failed("second", tarnwick::RequestFailure::kRefused, WithStatus(403));
    RecordingCanvas canvas = Frame();
    EXPECT_EQ(ReadScreen(canvas).notices,
              (std::vector<std::string>{
                  "Playing replay first (from the cache)",
                  "Replay second: the site refused the link (403). Open it again on the site"}));
    // Each on a dark box, under the top edge, the newer below.
    const std::vector<CanvasCall> backdrops = canvas.CallsNamed("DrawTile");
    ASSERT_EQ(backdrops.size(), 2u);
    for (const CanvasCall& backdrop : backdrops) {
        EXPECT_EQ(std::vector<float>(backdrop.numbers.begin() + 6, backdrop.numbers.begin() + 9),
                  Numbers({0, 0, 0}));
        EXPECT_GT(backdrop.numbers[9], 0.5f);
    }
    EXPECT_GT(backdrops[0].position.Y, 0);
    EXPECT_GT(backdrops[1].position.Y, backdrops[0].position.Y + backdrops[0].numbers[1]);
    // Told apart by colour: playing and failed.
    const std::vector<CanvasCall> colours = canvas.CallsNamed("SetColor");
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_NE(colours[0].numbers, colours[1].numbers);

    // Measured in time, not in frames.
    for (int frame = 0; frame < 1000; ++frame) {
        Frame();
    }
    EXPECT_EQ(ReadScreen(Frame()).notices.size(), 2u);
    now += ReplayNotices::kShownFor - seconds(2);
    EXPECT_EQ(ReadScreen(Frame()).notices.size(), 1u);
    now += seconds(2);
    EXPECT_TRUE(ReadScreen(Frame()).notices.empty());

    // More at once than the screen holds: the oldest go first.
    for (int id = 1; id <= 7; ++id) {
        screen->Notices().Playing(std::to_string(id), false);
    }
    const std::vector<std::string> shown = ReadScreen(Frame()).notices;
    ASSERT_EQ(shown.size(), ReplayNotices::kMostShown);
    EXPECT_EQ(shown.front(), "Playing replay 3");
    EXPECT_EQ(shown.back(), "Playing replay 7");
}

TEST_F(ScreenTest, ALongNoticeTakesMoreLinesOnASmallScreenRatherThanSmallerLetters) {
    screen->Notices().Failed("demo-003", tarnwick::RequestFailure::kRefused, WithStatus(403));
    // 75 characters of 14 pixels at scale 2: more than a 640-pixel screen holds, less its
    // margins (42 characters).
    RecordingCanvas canvas = Frame({640, 360});
    EXPECT_EQ(ReadScreen(canvas).notices,
              (std::vector<std::string>{"Replay demo-003: the site refused the link",
                                        "(403). Open it again on the site"}));
    for (const CanvasCall& line : canvas.CallsNamed("DrawString")) {
        EXPECT_EQ(line.numbers, Numbers({2, 2}));
        EXPECT_GE(line.position.X, 0);
        EXPECT_LE(line.position.X + 14.f * static_cast<float>(line.text.size()), 640);
    }
    // One backdrop behind both lines.
    const std::vector<CanvasCall> backdrops = canvas.CallsNamed("DrawTile");
    ASSERT_EQ(backdrops.size(), 1u);
    EXPECT_GE(backdrops[0].numbers[1], 2 * 24);
    // A word wider than the screen is drawn narrower, whole.
    screen->Notices().Post(ReplayNotices::Tone::kFailure, std::string(60, 'w'));
    canvas = Frame({640, 360});
    const std::vector<CanvasCall> lines = canvas.CallsNamed("DrawString");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].text, std::string(60, 'w'));
    EXPECT_LT(lines[2].numbers[0], 2.f);
}

TEST_F(ScreenTest, DownloadSilentForTheStallLimitLosesItsBarAndThePlayerIsToldOnce) {
    const auto stalled = Start("abc");
    Report(*stalled, 1000, 250);
    now += seconds(59);
    EXPECT_EQ(BarTiles(Frame()).size(), 2u);
    now += seconds(1);
    for (int frame = 0; frame < 3; ++frame) {
        const ShownOnScreen shown = ReadScreen(Frame());
        EXPECT_TRUE(shown.barLabels.empty());
        EXPECT_EQ(shown.notices,
                  std::vector<std::string>{"Replay abc: the download stalled. Try again"});
    }
    EXPECT_EQ(host.Lines(), std::vector<std::string>{
                                "The download of the replay with id abc stalled: no progress for "
                                "60 s, its bar is taken off the screen"});
    // Told stalled, it is over for good: should it move again, its bar stays away.
    Report(*stalled, 1000, 300);
    EXPECT_TRUE(ReadScreen(Frame()).percentages.empty());
    EXPECT_FALSE(running->IsRunning("abc"));
    EXPECT_EQ(host.Lines().size(), 1u);
}

TEST_F(ScreenTest, BarIsTintedFromRedThroughYellowToGreenAndLabelledOnItsCentre) {
    struct Case {
        float progress;
        float fillWidth;
        std::vector<float> tint;
        std::string label;
    };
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
        EXPECT_EQ(measures[0].numbers, Numbers({2, 2}));
        const std::vector<CanvasCall> strings = canvas.CallsNamed("DrawString");
        ASSERT_EQ(strings.size(), 2u);
        const CanvasCall& shadow = strings[0];
        const CanvasCall& label = strings[1];
        EXPECT_EQ(label.text, c.label);
        EXPECT_EQ(label.numbers, Numbers({2, 2}));
        // The recording canvas measures 7 x 12 pixels a character at scale 1: the label's
        // centre is the anchor, its shadow one stroke down and right.
        const float labelWidth = 2 * 7.f * static_cast<float>(c.label.size());
        EXPECT_EQ(Position(label), Numbers({960 - labelWidth / 2, 723 - 12}));
        EXPECT_EQ(shadow.text, c.label);
        EXPECT_EQ(Position(shadow), Numbers({960 - labelWidth / 2 + 2, 723 - 12 + 2}));
        // Each tile is placed anew: a host canvas may move its position as it draws.
        std::vector<std::vector<float>> moves;
        for (const CanvasCall& move : canvas.CallsNamed("SetPosition")) {
            moves.push_back(move.numbers);
        }
        EXPECT_EQ(moves, (std::vector<std::vector<float>>{
                             {960, 723}, topLeft, topLeft, Position(shadow), Position(label)}));
        const std::vector<CanvasCall> colours = canvas.CallsNamed("SetColor");
        ASSERT_EQ(colours.size(), 2u);
        EXPECT_EQ(colours[0].numbers, Numbers({0, 0, 0, 200}));
        EXPECT_EQ(colours[1].numbers, Numbers({255, 255, 255, 255}));
    }
}

TEST_F(ScreenTest, TopLeftHalvesThePictureSizeTruncatingToWholePixels) {
    struct Case {
        int width;
        int height;
        std::vector<float> topLeft;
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
        const RecordingCanvas canvas = DrawBar(1.f);
        const std::vector<CanvasCall> tiles = canvas.CallsNamed("DrawTile");
        ASSERT_EQ(tiles.size(), 2u);
        for (const CanvasCall& tile : tiles) {
            EXPECT_EQ(Position(tile), c.topLeft);
            EXPECT_EQ(tile.numbers[0], static_cast<float>(c.width));
            EXPECT_EQ(tile.numbers[1], c.barHeight);
        }
    }
}

TEST_F(ScreenTest, DataWithoutASizeCyclesFiveToNinetyFivePercentThenDisappears) {
    const auto unsized = Start("abc");
    float steps = 0.f;
    for (int step = 1; step <= 20; ++step) {
        SCOPED_TRACE(step);
        unsized->Progress().Apply(0, 1024.0 * step);
        steps += 0.05f;  // single precision, step by step
        const ShownOnScreen shown = ReadScreen(Frame());
        if (step < 20) {
            EXPECT_EQ(unsized->Progress().Fraction(), steps);
            EXPECT_EQ(shown.percentages, std::vector<std::string>{fmt::format("{}.0%", 5 * step)});
        } else {
            EXPECT_GT(steps, 1.f);  // twenty single-precision steps overshoot 1
            EXPECT_EQ(unsized->Progress().Fraction(), 0.f);
            EXPECT_TRUE(shown.percentages.empty());
            EXPECT_TRUE(shown.fills.empty());
        }
    }
}

// The requests as the plugin makes them, against a recording host.
class RequestsOnScreenTest : public ::testing::Test {
protected:
    RequestsOnScreenTest() {
        const auto picture = host.DataFolderPath() / "bar.png";
        WriteTestPicture(picture, 400, 80);
        requests = std::make_unique<tarnwick::ReplayRequests>(
            std::make_shared<GameWrapper>(),
            tarnwick::ReplayRequests::Settings{
                std::make_shared<bool>(false),
                [] { return tarnwick::ReplaySite::Parse("tarnwick.com"); }, [] {}},
            std::make_unique<ImageWrapper>(picture, false, false));
    }
    void Request(const std::string& id) {
        tarnwick::ReplayRequests::Message(*requests).DownloadAndPlayReplay(id, "token");
    }
    ShownOnScreen Shown() { return ReadScreen(host.PumpGameThread()); }

    RecordingHost host;
    ScopedLogConsole console;
    std::unique_ptr<tarnwick::ReplayRequests> requests;
};

TEST_F(RequestsOnScreenTest, ADownloadShowsItsBarFromZeroThenPlaysAndACachedReplayShowsNone) {
    Request("abc");
    ASSERT_EQ(host.RequestCount(), 1u);
    ShownOnScreen shown = Shown();
    EXPECT_EQ(shown.barLabels, std::vector<std::string>{"abc: 0 bytes"});
    EXPECT_TRUE(shown.fills.empty());  // nothing has come yet

    host.ReportProgress(0, 1000, 250);
    shown = Shown();
    EXPECT_EQ(shown.barLabels, std::vector<std::string>{"abc: 0.3 of 1.0 KB"});
    EXPECT_EQ(shown.fills, std::vector<float>{100.f});  // a quarter of the picture's 400 pixels
    EXPECT_EQ(shown.percentages, std::vector<std::string>{"25.0%"});

    host.CompleteRequest(0, 200, std::string(1000, 'r'));  // as many bytes as announced
    shown = Shown();                                       // plays it, then draws
    EXPECT_TRUE(shown.barLabels.empty());
    EXPECT_EQ(host.PlayedReplays().size(), 1u);
    EXPECT_EQ(shown.notices, std::vector<std::string>{"Playing replay abc"});

    Request("abc");
    EXPECT_EQ(host.RequestCount(), 1u);
    shown = Shown();
    EXPECT_TRUE(shown.barLabels.empty());
    EXPECT_EQ(Shown().notices, (std::vector<std::string>{"Playing replay abc",
                                                         "Playing replay abc (from the cache)"}));
}

TEST_F(RequestsOnScreenTest, AFailedRequestIsNamedWithItsReasonOnScreenAndOnTheConsole) {
    struct Case {
        int status;
        // The last progress the host reported (total, received), if any, and what it wrote.
        std::optional<std::pair<double, double>> progress;
        std::string body;
        std::string reason;
    };
    const Case cases[] = {
        {403, {}, "error page", "the site refused the link (403). Open it again on the site"},
        {401, {}, "error page", "the site refused the link (401). Open it again on the site"},
        {404, {}, "error page", "not found on the site (404)"},
        {500, {}, "error page", "download failed, the site answered 500"},
        {0, {}, "", "cannot reach the site (offline, or certificate not trusted)"},
        // No response, but bytes came: the site was reached, and the transfer broke.
        {0, std::pair{10500.0, 4400.0}, "", "interrupted at 4.4 of 10.5 KB. Try again"},
        {0, {}, std::string(2000, 'r'), "interrupted at 2.0 KB. Try again"},
        // The site announced the size, so it answered, though no byte came.
        {0, std::pair{10500.0, 0.0}, "", "interrupted at 0.0 of 10.5 KB. Try again"},
        // A response whose body stopped short of the size it announced.
        {200, std::pair{10500.0, 4400.0}, std::string(4400, 'r'),
         "interrupted at 4.4 of 10.5 KB. Try again"},
    };
    for (const Case& c : cases) {
        const std::string id = "replay-" + std::to_string(&c - cases);
        SCOPED_TRACE(id);
        Request(id);
        if (c.progress) {
            host.ReportProgress(host.RequestCount() - 1, c.progress->first, c.progress->second);
        }
        host.ClearLines();
        host.CompleteRequest(host.RequestCount() - 1, c.status, c.body);
        EXPECT_EQ(Shown().notices.back(), "Replay " + id + ": " + c.reason);
        // The status line stays as it is; the last one names the replay.
        const std::vector<std::string> lines = host.Lines();
        ASSERT_FALSE(lines.empty());
        if (c.status != 200) {
            EXPECT_EQ(lines.front(),
                      fmt::format("Error: response code not 200: (was {})", c.status));
        }
        EXPECT_EQ(lines.back(), "Could not open the replay with id " + id + ": " + c.reason);
    }
}

TEST_F(RequestsOnScreenTest, RequestsThatStartNothingAreNamedWithTheirReason) {
    // An id that cannot name a file was refused without a word before.
    Request("../etc");
    EXPECT_EQ(host.Lines(), std::vector<std::string>{
                                "Could not open the replay with id ../etc: not a valid replay id"});
    EXPECT_EQ(Shown().notices, std::vector<std::string>{"Replay ../etc: not a valid replay id"});

    // A cache folder that cannot be made: the player is told which folder, the console why.
    const auto cacheFolder = host.DataFolderPath() / "tarnwick" / "dl";
    std::filesystem::create_directories(cacheFolder.parent_path());
    std::ofstream(cacheFolder) << "a file where the cache folder belongs";
    host.ClearLines();
    Request("abc");
    const std::string cannotWrite =
        "the replay cache folder cannot be written: " + cacheFolder.u8string();
    EXPECT_EQ(Shown().notices.back(), "Replay abc: " + cannotWrite);
    const std::vector<std::string> lines = host.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Could not use the replay cache for the replay with id abc: ", 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find("create_directories"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "Could not open the replay with id abc: " + cannotWrite);
    std::filesystem::remove(cacheFolder);

    for (std::size_t n = 0; n < tarnwick::ReplayRequests::kMaxDownloads; ++n) {
        Request("running" + std::to_string(n));
    }
    Request("late");
    EXPECT_EQ(Shown().notices.back(), "Replay late: too many downloads at once. Try again soon");
    EXPECT_EQ(Shown().barLabels.size(), tarnwick::ReplayRequests::kMaxDownloads);
}

// The disk is the player's, so the player is told when it is full or cannot be written, with
// the figures and the folder to act on; nothing partial stays, and the next request works once
// the cause is gone.
TEST_F(RequestsOnScreenTest, ADiskWithoutRoomStopsTheDownloadAtOnceWithTheFigures) {
    if (const auto why = SmallVolume::Unavailable()) {
        GTEST_SKIP() << *why;
    }
    const auto cacheFolder = host.DataFolderPath() / "tarnwick" / "dl";
    std::filesystem::create_directories(cacheFolder);
    {
        const SmallVolume volume(cacheFolder, 3000000, SmallVolume::Access::kWritable);
        Request("big");
        host.ReportProgress(0, 0, 0);
        EXPECT_EQ(Shown().barLabels, std::vector<std::string>{"big: 0 bytes"});
        // As soon as the site announces more than fits, long before the host fills the disk.
        std::ofstream(tarnwick::PathFromWide(host.TargetPath(0)), std::ios::binary)
            << std::string(64000, 'r');
        host.ReportProgress(0, 10500000, 64000);
        const ShownOnScreen shown = Shown();
        EXPECT_TRUE(shown.barLabels.empty());
        EXPECT_EQ(shown.notices, std::vector<std::string>{
                                     "Replay big: not enough space on the disk (10.5 MB needed, "
                                     "3.0 MB free)"});
        // The host runs the transfer to its end, which the full disk makes a failed one.
        host.CompleteRequest(0, 0, std::string(64000, 'r'));
        EXPECT_TRUE(std::filesystem::is_empty(cacheFolder));

        // A site that never says the size: told when the host ends on a full disk.
        Request("unsized");
        host.ReportProgress(1, 0, 3000000);
        host.ClearLines();
        host.CompleteRequest(1, 0, std::string(3200000, 'r'));
        EXPECT_EQ(host.Lines().back(),
                  "Could not open the replay with id unsized: not enough space on the disk (3.0 "
                  "MB free)");
        EXPECT_EQ(Shown().notices.back(),
                  "Replay unsized: not enough space on the disk (3.0 MB free)");
        EXPECT_TRUE(std::filesystem::is_empty(cacheFolder));
    }
    Request("big");
    ASSERT_EQ(host.RequestCount(), 3u);
    host.ReportProgress(2, 10500000, 64000);
    host.CompleteRequest(2, 200, std::string(10500000, 'r'));
    EXPECT_EQ(Shown().notices.back(), "Playing replay big");
}

TEST_F(RequestsOnScreenTest, ACacheFolderThatCannotBeWrittenIsNamedAndNothingIsDownloaded) {
    if (const auto why = SmallVolume::Unavailable()) {
        GTEST_SKIP() << *why;
    }
    const auto cacheFolder = host.DataFolderPath() / "tarnwick" / "dl";
    std::filesystem::create_directories(cacheFolder);
    {
        const SmallVolume readOnly(cacheFolder, 1000000, SmallVolume::Access::kReadOnly);
        host.ClearLines();
        Request("abc");
        EXPECT_EQ(host.RequestCount(), 0u);
        const std::string told =
            "the replay cache folder cannot be written: " + cacheFolder.u8string();
        EXPECT_EQ(Shown().notices.back(), "Replay abc: " + told);
        const std::vector<std::string> lines = host.Lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("Read-only file system"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "Could not open the replay with id abc: " + told);
    }
    Request("abc");
    EXPECT_EQ(host.RequestCount(), 1u);
}

// The plugin's drawable is registered once, when the requests are made, and removed once, when
// they go: a download that starts, fails, ends or ends after the unload never adds or removes
// one. Registering one per download let two completions leave a finished bar on screen, and a
// completion racing the unload add a drawable after the plugin's had been removed.
TEST_F(RequestsOnScreenTest, DownloadsNeverRegisterOrRemoveDrawables) {
    const auto drawableCalls = [this] {
        std::vector<std::string> calls;
        for (const std::string& entry : host.Journal()) {
            if (entry == "RegisterDrawable" || entry == "UnregisterDrawables") {
                calls.push_back(entry);
            }
        }
        return calls;
    };
    EXPECT_EQ(drawableCalls(), std::vector<std::string>{"RegisterDrawable"});
    EXPECT_EQ(host.DrawableCount(), 1u);
    Request("first");
    Request("second");
    host.ReportProgress(0, 10, 5);
    host.CompleteRequest(1, 200, "2");
    host.CompleteRequest(0, 404, "");
    Request("third");
    requests.reset();
    EXPECT_EQ(host.DrawableCount(), 0u);
    host.CompleteRequest(2, 200, "3");  // after the unload
    EXPECT_EQ(host.DrawableCount(), 0u);
    EXPECT_EQ(drawableCalls(),
              (std::vector<std::string>{"RegisterDrawable", "UnregisterDrawables"}));
}

}  // namespace
