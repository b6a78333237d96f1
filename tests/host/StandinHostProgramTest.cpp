#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "TemporaryFolder.h"
#include "ostrel/ImageWrapper.h"

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::IsSupersetOf;

namespace {

constexpr auto kDeadline = 30s;
const std::string kLoadingLine = std::string("Loading plugin TarnwickReplayPlayer version 1.2.0.224 (class TarnwickReplayPlayer) from ") +
                                 TARNWICK_PLUGIN_LIBRARY;
const std::string kCvar = "tarnwick_replay_player_bring_to_frong";

class StandinHostProgramTest : public ::testing::Test {
protected:
    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& extraArguments = {}) {
        std::vector<std::string> arguments{STANDIN_HOST_PROGRAM, "--no-timestamps", "--data-dir", data_.Path().string()};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        return std::make_unique<ChildProcess>(arguments);
    }

    // Sends a command and waits for its answer.
    static void Expect(ChildProcess& host, const std::string& command, const std::string& answer) {
        host.WriteLine(command);
        EXPECT_TRUE(host.WaitForLine(answer, kDeadline)) << "no \"" << answer << "\" after \"" << command << "\"";
    }

    TemporaryFolder data_;
};

TEST_F(StandinHostProgramTest, LoadsThePluginServesCommandsAndStopsOnQuit) {
    auto host = Start();
    ASSERT_TRUE(host->WaitForLine(kLoadingLine, kDeadline));
    ASSERT_TRUE(host->WaitForLine("Plugin TarnwickReplayPlayer loaded", kDeadline));

    Expect(*host, kCvar, kCvar + " = \"1\"");
    Expect(*host, kCvar + " 0", kCvar + " = \"0\"");
    Expect(*host, "unload", "Plugin TarnwickReplayPlayer unloaded");
    Expect(*host, "unload", "No plugin is loaded");
    Expect(*host, "load", "Plugin TarnwickReplayPlayer loaded");
    // The value the user set outlives the plugin that registered the variable.
    Expect(*host, kCvar, kCvar + " = \"0\"");
    Expect(*host, "load", "Plugin TarnwickReplayPlayer is already loaded");
    Expect(*host, "frobnicate", "Unknown command or console variable: frobnicate (type help)");
    host->WriteLine("quit");
    EXPECT_EQ(host->WaitForExit(kDeadline), 0);
    EXPECT_THAT(host->Lines(), IsSupersetOf({std::string("Stopping: quit"), std::string("Stopped")}));
}

TEST_F(StandinHostProgramTest, EveryWayOfStoppingUnloadsThePluginAndExitsCleanly) {
    struct Case {
        const char* reason;
        std::function<void(ChildProcess&)> stop;
    };
    const Case cases[] = {
        {"end of input", [](ChildProcess& host) { host.CloseInput(); }},
        {"SIGINT", [](ChildProcess& host) { host.Signal(SIGINT); }},
        {"SIGTERM", [](ChildProcess& host) { host.Signal(SIGTERM); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        auto host = Start();
        ASSERT_TRUE(host->WaitForLine("Plugin TarnwickReplayPlayer loaded", kDeadline));
        c.stop(*host);
        ASSERT_EQ(host->WaitForExit(kDeadline), 0);
        const auto lines = host->Lines();
        const auto position = [&lines](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) - lines.begin();
        };
        const std::vector<std::string> order{std::string("Stopping: ") + c.reason, "Unloading plugin TarnwickReplayPlayer",
                                             "Plugin TarnwickReplayPlayer unloaded", "Stopped"};
        for (std::size_t i = 0; i < order.size(); ++i) {
            ASSERT_THAT(lines, Contains(order[i]));
            if (i > 0) {
                EXPECT_LT(position(order[i - 1]), position(order[i]));
            }
        }
    }
}

TEST_F(StandinHostProgramTest, ASetOptionReplacesTheDefaultOfTheVariable) {
    auto host = Start({"--set", kCvar + "=0"});
    ASSERT_TRUE(host->WaitForLine("Plugin TarnwickReplayPlayer loaded", kDeadline));
    Expect(*host, kCvar, kCvar + " = \"0\"");
}

TEST_F(StandinHostProgramTest, APluginThatCannotBeLoadedIsReportedAndTheHostCarriesOn) {
    auto host = Start({"--plugin", "/nonexistent/TarnwickReplayPlayer.so"});
    const auto reported = host->WaitForLine(
        [](const std::string& line) { return line.rfind("Cannot load plugin: cannot load /nonexistent/TarnwickReplayPlayer.so: ", 0) == 0; },
        kDeadline);
    EXPECT_TRUE(reported.has_value());
    Expect(*host, "unload", "No plugin is loaded");
    host->WriteLine("quit");
    EXPECT_EQ(host->WaitForExit(kDeadline), 0);
}

TEST_F(StandinHostProgramTest, ScreenshotWritesTheLastFrameAsPng) {
    auto host = Start({"--width", "320", "--height", "200"});
    ASSERT_TRUE(host->WaitForLine("Plugin TarnwickReplayPlayer loaded", kDeadline));
    const auto shot = data_.Path() / "shot.png";
    Expect(*host, "screenshot " + shot.string(), "Screenshot written to " + shot.string() + " (320x200)");
    const ImageWrapper picture(shot, false, false);
    ASSERT_EQ(picture.Width(), 320);
    ASSERT_EQ(picture.Height(), 200);
    // Nothing is drawn while no download runs: the game's dark background only.
    const std::vector<std::uint8_t> background{22, 27, 38, 255};
    EXPECT_TRUE(std::equal(background.begin(), background.end(), picture.Pixels().begin()));
    Expect(*host, "screenshot " + (data_.Path() / "missing" / "shot.png").string(), "Screenshot failed: could not write PNG file " + (data_.Path() / "missing" / "shot.png").string() + ": No such file or directory");
}

TEST_F(StandinHostProgramTest, BadCommandLinesAreRefusedAndHelpIsShown) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    };
    const Case cases[] = {
        {{"--width", "0"}, 2},
        {{"--set", "novalue"}, 2},
        {{"--frobnicate"}, 2},
        {{"--plugin"}, 2},
        {{"--help"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        auto host = Start(c.arguments);
        EXPECT_EQ(host->WaitForExit(kDeadline), c.exitCode);
        if (c.exitCode == 0) {
            EXPECT_THAT(host->Lines(), Contains(::testing::HasSubstr("--plugin PATH")));
        } else {
            EXPECT_THAT(host->Lines(), ::testing::IsEmpty()) << "the plugin must not start on a bad command line";
        }
    }
}

}  // namespace
