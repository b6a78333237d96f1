// The moves of the server's run phase that decide the races between the server thread and its
// stop: whichever thread moves first, the other's move is refused.

#include "server/RunPhase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tarnwick::Phase;
using tarnwick::RunPhase;

constexpr Phase kIdle = Phase::kIdle;
constexpr Phase kStarting = Phase::kStarting;
constexpr Phase kCancelled = Phase::kCancelled;
constexpr Phase kOpening = Phase::kOpening;
constexpr Phase kServing = Phase::kServing;
constexpr Phase kClosing = Phase::kClosing;
constexpr Phase kClosed = Phase::kClosed;
constexpr Phase kEnded = Phase::kEnded;

// A phase reached by these moves, each of which must be made.
void Follow(RunPhase& phase, const std::vector<Phase>& moves) {
    for (const Phase move : moves) {
        // A refused move ends this helper at once and prints the phase's number, so the moves
        // after it are not tried.
        ASSERT_TRUE(phase.MoveTo(move)) << static_cast<int>(move);
    }
}

TEST(RunPhaseTest, MovesAreMadeOnlyFromThePhasesThatLeadThere) {
    // A path walked from a new phase, then the one move under test; made is what MoveTo must
    // return for it.
    struct Case {
        const char* name;
        std::vector<Phase> before;
        Phase next;
        bool made;
    };
    // Several entries mirror each other to fix who wins a race. After kStarting and kCancelled the
    // move to kOpening is refused; after kStarting and kOpening it is the move to kCancelled that
    // is refused, so only the first of the two succeeds.
    const Case cases[] = {
        {"a start", {}, kStarting, true},
        {"nothing runs before a start", {}, kOpening, false},
        {"nothing ends before a start", {}, kEnded, false},
        {"a stop while starting", {kStarting}, kCancelled, true},
        {"the stop came first: never listen", {kStarting, kCancelled}, kOpening, false},
        {"too late to cancel: the stop waits", {kStarting, kOpening}, kCancelled, false},
        {"a stop cannot cancel twice", {kStarting, kCancelled}, kCancelled, false},
        {"listening", {kStarting, kOpening}, kServing, true},
        {"a stop while serving", {kStarting, kOpening, kServing}, kClosing, true},
        {"the run ended first: the stop closes itself",
         {kStarting, kOpening, kServing, kEnded},
         kClosing,
         false},
        {"the job closed", {kStarting, kOpening, kServing, kClosing}, kClosed, true},
        {"the run ended before the job",
         {kStarting, kOpening, kServing, kClosing, kEnded},
         kClosed,
         false},
        {"the run ends after the job",
         {kStarting, kOpening, kServing, kClosing, kClosed},
         kEnded,
         true},
        {"a run ends once", {kStarting, kEnded}, kEnded, false},
        {"a start again after the end", {kStarting, kCancelled, kEnded}, kStarting, true},
        {"no start while running", {kStarting, kOpening, kServing}, kStarting, false},
        {"nothing goes back to idle", {kStarting, kEnded}, kIdle, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new phase, because the moves of the case before would otherwise be
        // part of its path.
        RunPhase phase;
        Follow(phase, c.before);
        EXPECT_EQ(phase.MoveTo(c.next), c.made);
    }
}

TEST(RunPhaseTest, PortIsKnownFromServingUntilTheRunIsOver) {
    RunPhase phase;
    // A timeout of 0 ms turns the wait into a question about the present state, so no second
    // thread is needed.
    EXPECT_EQ(phase.WaitUntilServing(0ms), std::nullopt);
    Follow(phase, {kStarting, kOpening});
    EXPECT_EQ(phase.WaitUntilServing(0ms), std::nullopt);
    // Follow passes no port, so this move is made directly to hand over the 4242 that the waits
    // then return.
    ASSERT_TRUE(phase.MoveTo(kServing, 4242));
    EXPECT_EQ(phase.WaitUntilServing(0ms), 4242);
    Follow(phase, {kClosing, kClosed});
    EXPECT_EQ(phase.WaitUntilServing(0ms), 4242);
    // The port outlived kClosing and kClosed; kEnded is the move that takes it away.
    Follow(phase, {kEnded});
    EXPECT_EQ(phase.WaitUntilServing(0ms), std::nullopt);
}

}  // namespace
