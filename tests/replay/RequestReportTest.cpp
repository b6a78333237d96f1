#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "replay/RequestReport.h"

namespace {

using std::chrono::milliseconds;

// What one request's page is told, with a clock that stands still unless the test moves it.
class RequestReportTest : public ::testing::Test {
protected:
    std::vector<std::string> sent;
    std::chrono::steady_clock::time_point now{};
    tarnwick::RequestReport report{{[this](std::string text) { sent.push_back(text); }, nullptr},
                                   "a b",
                                   [this] { return now; }};
};

TEST_F(RequestReportTest, ProgressGoesFourTimesASecondAndTheLatestHeldBackGoesOnceItMay) {
    report.Progress(100, 1000);  // the first at once
    now += milliseconds(100);
    report.Progress(200, 1000);  // held back
    report.Progress(300, 0);
    report.SendHeldProgress();  // too early still
    now += milliseconds(149);
    report.SendHeldProgress();
    EXPECT_EQ(sent, std::vector<std::string>{"tarnwick_viewer_report \"a b\" progress 100 1000"});
    now += milliseconds(1);
    report.SendHeldProgress();  // a quarter of a second after the last: the latest figures
    report.SendHeldProgress();  // and only once
    EXPECT_EQ(sent,
              (std::vector<std::string>{"tarnwick_viewer_report \"a b\" progress 100 1000",
                                        "tarnwick_viewer_report \"a b\" progress 300 unknown"}));
    now += milliseconds(250);
    report.Progress(400, 1000);  // a quarter of a second on: at once
    EXPECT_EQ(sent.back(), "tarnwick_viewer_report \"a b\" progress 400 1000");
    EXPECT_EQ(sent.size(), 3u);
}

// A download that reports all the time, and the game thread that sends what was held back every
// frame: no second, wherever it starts, holds more than four rows.
TEST_F(RequestReportTest, NoSecondHoldsMoreThanFourProgressRows) {
    std::vector<std::chrono::steady_clock::time_point> sentAt;
    for (int step = 0; step < 3000; ++step) {
        const std::size_t before = sent.size();
        if (step % 2 == 0) {
            report.Progress(step, 3000);
        } else {
            report.SendHeldProgress();
        }
        if (sent.size() > before) {
            sentAt.push_back(now);
        }
        now += milliseconds(1);
    }
    ASSERT_GE(sentAt.size(), 10u);
    for (std::size_t fifth = 4; fifth < sentAt.size(); ++fifth) {
        const auto apart =
            std::chrono::duration_cast<milliseconds>(sentAt[fifth] - sentAt[fifth - 4]);
        EXPECT_GT(apart.count(), 1000) << "ms from row " << fifth - 4 << " to row " << fifth;
    }
}

TEST_F(RequestReportTest, EachRowSaysOneThing) {
    report.Started(0);
    report.Started(10485760);
    report.Playing(true);
    report.Playing(false);
    report.Failed(tarnwick::RequestFailure::kRefused, 403);
    report.Failed(tarnwick::RequestFailure::kBusy, 0);
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "tarnwick_viewer_report \"a b\" started unknown",
                        "tarnwick_viewer_report \"a b\" started 10485760",
                        "tarnwick_viewer_report \"a b\" playing cached",
                        "tarnwick_viewer_report \"a b\" playing downloaded",
                        "tarnwick_viewer_report \"a b\" failed refused 403",
                        "tarnwick_viewer_report \"a b\" failed busy -",
                    }));
}

}  // namespace
