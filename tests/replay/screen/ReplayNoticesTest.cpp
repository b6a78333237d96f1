/*
 * Checks how long a notice stays shown and how many are kept, on a clock that the tests move by
 * hand. The fixture gives `notices` a lambda that reads `now`, so moving `now` sets the time of
 * the next Post, while ShownAt can ask about another moment without moving it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "replay/screen/ReplayNotices.h"

namespace {

using std::chrono::milliseconds;
using tarnwick::ReplayNotices;

class ReplayNoticesTest : public ::testing::Test {
protected:
    std::vector<std::string> ShownAt(ReplayNotices::TimePoint at) {
        std::vector<std::string> shown;
        notices.VisitShown(
            at, [&](const ReplayNotices::Notice& notice) { shown.push_back(notice.text); });
        return shown;
    }

    ReplayNotices::TimePoint now{};
    ReplayNotices notices{[this] { return now; }};
};

TEST_F(ReplayNoticesTest, ANoticeStaysItsTimeFromWhenItWasPosted) {
    notices.Post(ReplayNotices::Tone::kPlaying, "first");
    now += milliseconds(1500);
    notices.Post(ReplayNotices::Tone::kFailure, "second");
    const ReplayNotices::TimePoint firstEnds =
        ReplayNotices::TimePoint{} + ReplayNotices::kShownFor;
    EXPECT_EQ(ShownAt(firstEnds - milliseconds(1)), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(ShownAt(firstEnds), std::vector<std::string>{"second"});
    // Posted 1500 ms after "first", "second" ends 1500 ms after it: still shown at 1499, gone at
    // 1500.
    EXPECT_EQ(ShownAt(firstEnds + milliseconds(1499)), std::vector<std::string>{"second"});
    EXPECT_TRUE(ShownAt(firstEnds + milliseconds(1500)).empty());
}

TEST_F(ReplayNoticesTest, AtMostAFewAreKeptAndTheOldestGoesFirst) {
    for (int n = 0; n < 100; ++n) {
        notices.Post(ReplayNotices::Tone::kFailure, std::to_string(n));
    }
    // `now` never moved, so age cannot have dropped 0 to 94.
    EXPECT_EQ(ShownAt(now), (std::vector<std::string>{"95", "96", "97", "98", "99"}));
}

}  // namespace
