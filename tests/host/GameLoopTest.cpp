#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ConsoleCapture.h"
#include "PollUntil.h"
#include "host/game/GameLoop.h"

using namespace std::chrono_literals;
using standin_host::GameLoop;

namespace {

constexpr std::chrono::milliseconds kDeadline = 10s;

class GameLoopTest : public ::testing::Test {
protected:
    ConsoleCapture capture;
    GameLoop loop{32, 16, capture.Console()};

    std::thread::id GameThreadId() {
        std::thread::id id;
        loop.RunOnGameThread([&id] { id = std::this_thread::get_id(); });
        return id;
    }
};

TEST_F(GameLoopTest, ExecuteRunsEachClosureOnceOnTheGameThreadInOrder) {
    const std::thread::id gameThread = GameThreadId();
    ASSERT_NE(gameThread, std::this_thread::get_id());

    std::vector<int> order;
    std::promise<void> lastRan;
    for (int i = 0; i < 3; ++i) {
        loop.Execute([&, i](GameWrapper* facade) {
            EXPECT_EQ(std::this_thread::get_id(), gameThread);
            EXPECT_NE(facade, nullptr);
            order.push_back(i);
            if (i == 2) {
                lastRan.set_value();
            }
        });
    }
    ASSERT_EQ(lastRan.get_future().wait_for(kDeadline), std::future_status::ready);
    loop.RunOnGameThread([] {});
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(GameLoopTest, DrawablesDrawEveryFrameUntilUnregistered) {
    auto frames = std::make_shared<std::atomic<int>>(0);
    loop.RegisterDrawable([frames](CanvasWrapper canvas) {
        const Vector2 size = canvas.GetSize();
        EXPECT_EQ(size.X, 32);
        EXPECT_EQ(size.Y, 16);
        canvas.SetColor({255, 0, 0, 255});
        canvas.SetPosition(Vector2{2, 2});
        canvas.DrawString("#", 1, 1);
        ++*frames;
    });
    const auto waitFor = [](const std::function<bool()>& condition) {
        return PollUntil(condition, kDeadline);
    };
    const auto redPixels = [this] {
        const standin_host::Framebuffer frame = loop.LastFrame();
        int count = 0;
        for (int y = 0; y < frame.Height(); ++y) {
            for (int x = 0; x < frame.Width(); ++x) {
                count += frame.At(x, y) == standin_host::Rgba{255, 0, 0, 255} ? 1 : 0;
            }
        }
        return count;
    };
    ASSERT_TRUE(waitFor([&] { return *frames >= 3 && redPixels() > 0; }));

    loop.UnregisterDrawables();
    ASSERT_TRUE(waitFor([&] { return redPixels() == 0; })) << "the overlay stays on screen";
    const int drawn = *frames;
    const auto framesBefore = loop.FramesCompleted();
    ASSERT_TRUE(waitFor([&] { return loop.FramesCompleted() >= framesBefore + 3; }));
    EXPECT_EQ(*frames, drawn);
}

TEST_F(GameLoopTest, DropPluginWorkLeavesNothingOfThePluginBehind) {
    const std::thread::id gameThread = GameThreadId();
    // Destroyed where the last copy of the closure goes.
    struct Sentinel {
        std::promise<std::thread::id> destroyedOn;
        ~Sentinel() { destroyedOn.set_value(std::this_thread::get_id()); }
    };
    auto sentinel = std::make_shared<Sentinel>();
    auto destroyedOn = sentinel->destroyedOn.get_future();
    loop.RegisterDrawable([sentinel](CanvasWrapper) {});
    loop.Execute([sentinel](GameWrapper*) {});
    loop.Execute([sentinel](GameWrapper*) {});
    sentinel.reset();

    loop.DropPluginWork();
    ASSERT_EQ(destroyedOn.wait_for(0s), std::future_status::ready)
        << "a closure outlived DropPluginWork";
    EXPECT_EQ(destroyedOn.get(), gameThread);
}

TEST_F(GameLoopTest, FailuresOfThePluginAreReportedAndTheLoopGoesOn) {
    loop.Execute([](GameWrapper*) { throw std::runtime_error("replay file vanished"); });
    EXPECT_TRUE(capture.WaitForLine(
        "Game thread: a closure passed to Execute threw: replay file vanished", kDeadline));

    EXPECT_THROW(loop.RunOnGameThread([] { throw std::invalid_argument("bad"); }),
                 std::invalid_argument);
    std::promise<void> ran;
    loop.Execute([&ran](GameWrapper*) { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(kDeadline), std::future_status::ready);
}

}  // namespace
