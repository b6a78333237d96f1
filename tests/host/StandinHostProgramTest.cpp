#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "TemporaryFolder.h"
#include "WsTestClient.h"
#include "ostrel/ImageWrapper.h"

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::IsSupersetOf;
using ::testing::Matches;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::Truly;

namespace {

// The limit of each single wait, not of a whole test.
constexpr auto kDeadline = 30s;
const std::string kLoadingLine =
    "Loading plugin TarnwickReplayPlayer version 1.2.0.224 (class TarnwickReplayPlayer) from " +
    std::string(TARNWICK_PLUGIN_LIBRARY);
// The host repeats this name in its answers, so it has to match the registered one letter for
// letter.
const std::string kCvar = "tarnwick_replay_player_bring_to_frong";
// This and the next are only the start of a line: the tests append the file's path, or the reason
// it could not be opened.
const std::string kOutputSentLine = "The process's standard output and error go to ";
const std::string kOutputKeptLine =
    "The process's standard output and error stay where they were: ";

// The WebSocket library logs lines such as "[2026-12-15 05:59:19] [frame_header] ..." to
// standard output (access log) and standard error (error log); channels is a pattern of the
// channel names to match.
auto LibraryLogLine(const std::string& channels = "[a-z_]+") {
    // The channels go into a group of the pattern unescaped, so "info|error" matches either
    // channel. The pattern is tied to the start of the line and ends after the channel's bracket,
    // which leaves the message itself free.
    const std::regex pattern(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[()" + channels + R"()\] )");
    // The pattern is captured by value because the matcher is used after this function has
    // returned.
    return Truly([pattern](const std::string& line) { return std::regex_search(line, pattern); });
}

// A file that cannot be opened gives no lines: a Contains check on it fails, but a Not(Contains)
// check passes, so a test needs one of the first kind as well.
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

class StandinHostProgramTest : public ::testing::Test {
protected:
    // The data folder is the test's own, so settings and logs from one test do not reach another.
    // The extra arguments follow the fixed ones. With kWithOutput the error stream can be checked
    // through Lines as well.
    std::unique_ptr<ChildProcess> Start(
        const std::vector<std::string>& extraArguments = {},
        ChildProcess::ErrorStream errors = ChildProcess::ErrorStream::kTestsOwn) {
        std::vector<std::string> arguments{STANDIN_HOST_PROGRAM, "--no-timestamps", "--no-window",
                                           "--data-dir", data.Path().string()};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        return std::make_unique<ChildProcess>(arguments, errors);
    }

    // A page's probe over a real connection to the plugin, then quit: every line the program
    // wrote on its standard output and error, in order.
    static std::vector<std::string> ProbeAndQuit(ChildProcess& host) {
        // The page may connect only once the plugin listens, or the connection could be refused.
        EXPECT_TRUE(host.WaitForLine("Local websocket server: Listening on 20452.", kDeadline));
        {
            WsTestClient page;
            EXPECT_TRUE(page.Connect("ws://127.0.0.1:20452"));
            page.Send("tarnwick_viewer available");
            EXPECT_EQ(page.NextMessage(), "true");
            page.Close();
        }
        // Quitting only after the plugin has seen the page leave lets the connection end by itself
        // and not through the shutdown.
        EXPECT_TRUE(host.WaitForLine("Local websocket server: Client disonnected", kDeadline));
        host.WriteLine("quit");
        EXPECT_EQ(host.WaitForExit(kDeadline), 0);
        // Read after the exit, when no more lines can come.
        return host.Lines();
    }

    // Sends a command and waits for its answer.
    static void Expect(ChildProcess& host, const std::string& command, const std::string& answer) {
        host.WriteLine(command);
        EXPECT_TRUE(host.WaitForLine(answer, kDeadline))
            << "no \"" << answer << "\" after \"" << command << "\"";
    }

    TemporaryFolder data;
};

TEST_F(StandinHostProgramTest, LoadsThePluginServesCommandsAndStopsOnQuit) {
    auto host = Start();
    ASSERT_TRUE(host->WaitForLine(kLoadingLine, kDeadline));
    ASSERT_TRUE(host->WaitForLine("Plugin TarnwickReplayPlayer loaded", kDeadline));

    Expect(*host, kCvar, kCvar + " = \"1\"");
    Expect(*host, kCvar + " 0", kCvar + " = \"0\"");
    // The second unload shows that the first really left the host without a plugin, and the load
    // after it that the same plugin can come back in the same process.
    Expect(*host, "unload", "Plugin TarnwickReplayPlayer unloaded");
    Expect(*host, "unload", "No plugin is loaded");
    Expect(*host, "load", "Plugin TarnwickReplayPlayer loaded");
    // The value the user set outlives the plugin that registered the variable.
    Expect(*host, kCvar, kCvar + " = \"0\"");
    Expect(*host, "load", "Plugin TarnwickReplayPlayer is already loaded");
    Expect(*host, "frobnicate", "Unknown command or console variable: frobnicate (type help)");
    host->WriteLine("quit");
    EXPECT_EQ(host->WaitForExit(kDeadline), 0);
    EXPECT_THAT(host->Lines(),
                IsSupersetOf({std::string("Stopping: quit"), std::string("Stopped")}));
}

// Each case gets a host of its own and must give the same four lines in the same order; only the
// reason in the first differs.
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
        // The lines are complete only after the exit, so a host that does not end stops the test
        // here.
        ASSERT_EQ(host->WaitForExit(kDeadline), 0);
        const auto lines = host->Lines();
        // Gives the index of the line's first appearance. A line that is absent would give the
        // number of lines, which is why the loop asserts that each one is there before comparing
        // positions.
        const auto position = [&lines](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) - lines.begin();
        };
        const std::vector<std::string> order{std::string("Stopping: ") + c.reason,
                                             "Unloading plugin TarnwickReplayPlayer",
                                             "Plugin TarnwickReplayPlayer unloaded", "Stopped"};
        for (std::size_t i = 0; i < order.size(); ++i) {
            ASSERT_THAT(lines, Contains(order[i]));
            if (i > 0) {
                EXPECT_LT(position(order[i - 1]), position(order[i]));
            }
        }
    }
}

// The error stream is captured together with the output, so the check that no library line reached
// the console covers both.
TEST_F(StandinHostProgramTest, TheLibrariesLogsGoToTheFileNamedAtStartNotToTheConsole) {
    const auto file = data.Path() / "standin-host-output.log";
    auto host = Start({}, ChildProcess::ErrorStream::kWithOutput);
    const auto lines = ProbeAndQuit(*host);

    // Counted, not just looked for: the notice must appear exactly once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kOutputSentLine + file.string()), 1);
    EXPECT_THAT(lines, Not(Contains(LibraryLogLine())));
    // Without this half the test would also pass if the library's lines were lost: each must have
    // arrived in the file instead.
    const auto written = ReadLines(file);
    for (const std::string channel : {"connect", "frame_header", "frame_payload", "disconnect"}) {
        EXPECT_THAT(written, Contains(LibraryLogLine(channel)))
            << "no [" << channel << "] line from the access log, which goes to standard output";
    }
    EXPECT_THAT(written, Contains(LibraryLogLine("info|error")))
        << "no line from the error log, which goes to standard error";
}

TEST_F(StandinHostProgramTest,
       AnOutputFileThatCannotBeOpenedIsReportedAndTheStreamsStayAsTheyWere) {
    const auto file = data.Path() / "standin-host-output.log";
    // A folder in the file's place makes opening fail whatever the user's rights, where a
    // write-protected file would still open for root.
    std::filesystem::create_directory(file);
    auto host = Start({}, ChildProcess::ErrorStream::kWithOutput);
    const auto lines = ProbeAndQuit(*host);

    EXPECT_THAT(lines,
                Contains(kOutputKeptLine + "cannot open " + file.string() + ": Is a directory"));
    EXPECT_THAT(lines, Contains("Plugin TarnwickReplayPlayer loaded"));
    // A library line among the console's shows that the streams were really left as they were.
    EXPECT_THAT(lines, Contains(LibraryLogLine("frame_header")));
}

// As a game's launch options leave its settings alone: the value is for that run, loaded again
// or not, and the file keeps what the user chose before.
TEST_F(StandinHostProgramTest, ASetOptionWinsForItsRunAndIsNeverSaved) {
    const auto file = data.Path() / "standin-host.cfg";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the host starts. The saved 1 differs from the 0 given with --set, which tells the two
    // sources apart in every check below.
    std::ofstream(file) << kCvar << " \"1\"\n";
    auto host = Start({"--set", kCvar + "=0"});
    ASSERT_TRUE(host->WaitForLine("Plugin TarnwickReplayPlayer loaded", kDeadline));
    Expect(*host, kCvar, kCvar + " = \"0\"");
    // Loading again registers the variable anew, the moment at which the saved 1 could replace the
    // 0 of this run.
    Expect(*host, "unload", "Plugin TarnwickReplayPlayer unloaded");
    Expect(*host, "load", "Plugin TarnwickReplayPlayer loaded");
    Expect(*host, kCvar, kCvar + " = \"0\"");
    host->WriteLine("quit");
    ASSERT_EQ(host->WaitForExit(kDeadline), 0);
    // Looked at after the exit, so a save made while stopping would show too.
    EXPECT_THAT(ReadLines(file), Contains(kCvar + " \"1\""));
    EXPECT_THAT(ReadLines(file), Not(Contains(kCvar + " \"0\"")));
}

// The host lets plugins read console variables on its game thread only, and says so for a read
// anywhere else: the plugin reads its site setting there, for the handshakes and requests of
// its server thread too, and a change from the console takes effect for the next page.
TEST_F(StandinHostProgramTest, TheSiteSettingIsReadOnTheGameThreadAndItsChangesTakeEffect) {
    const std::string site = "tarnwick_replay_player_site";
    // Port 1 of loopback: the download fails at once, and nothing leaves the machine.
    auto host = Start({"--set", kCvar + "=0", "--set", site + "=127.0.0.1:1"});
    ASSERT_TRUE(host->WaitForLine("Local websocket server: Listening on 20452.", kDeadline));
    {
        // The page's site is the one set on the command line, so its handshake is accepted.
        WsTestClient page;
        ASSERT_TRUE(page.Connect("ws://127.0.0.1:20452", "https://127.0.0.1:1"));
        page.Send("tarnwick_viewer abc tok");
        EXPECT_EQ(page.NextMessage(), "Attempting to download and open the replay with id abc");
    }
    Expect(*host, site + " localhost:1", "Replay website changed to localhost:1");
    {
        // The same site that was accepted above is now refused, and the new one let in, without
        // loading the plugin again.
        WsTestClient oldPage;
        EXPECT_FALSE(oldPage.Connect("ws://127.0.0.1:20452", "https://127.0.0.1:1"));
        WsTestClient newPage;
        EXPECT_TRUE(newPage.Connect("ws://127.0.0.1:20452", "https://localhost:1"));
    }
    host->WriteLine("quit");
    EXPECT_EQ(host->WaitForExit(kDeadline), 0);
    // Searches everything the host printed for its report of a call from the wrong thread, such as
    // "Error: getStringValue called outside the game thread, for ...". It runs after the exit so
    // that reports made during the shutdown count.
    EXPECT_THAT(host->Lines(), Not(Contains(Truly([](const std::string& line) {
                    return line.find("outside the game thread") != std::string::npos;
                }))));
}

TEST_F(StandinHostProgramTest, APluginThatCannotBeLoadedIsReportedAndTheHostCarriesOn) {
    auto host = Start({"--plugin", "/nonexistent/TarnwickReplayPlayer.so"});
    // The loader's own reason follows the colon, so only the start of the line is fixed.
    const auto reported = host->WaitForLine(
        Matches(
            StartsWith("Cannot load plugin: cannot load /nonexistent/TarnwickReplayPlayer.so: ")),
        kDeadline);
    EXPECT_TRUE(reported.has_value());
    // An answer to this command shows both that the host still reads its input and that the failed
    // load left no plugin behind.
    Expect(*host, "unload", "No plugin is loaded");
    host->WriteLine("quit");
    EXPECT_EQ(host->WaitForExit(kDeadline), 0);
}

TEST_F(StandinHostProgramTest, ScreenshotWritesTheLastFrameAsPng) {
    auto host = Start({"--width", "320", "--height", "200"});
    ASSERT_TRUE(host->WaitForLine("Plugin TarnwickReplayPlayer loaded", kDeadline));
    const auto shot = data.Path() / "shot.png";
    // The size in the answer comes from --width and --height, and the picture read back must agree
    // with it.
    Expect(*host, "screenshot " + shot.string(),
           "Screenshot written to " + shot.string() + " (320x200)");
    const ImageWrapper picture(shot, false, false);
    ASSERT_EQ(picture.Width(), 320);
    ASSERT_EQ(picture.Height(), 200);
    // Nothing is drawn while no download runs: the game's dark background only.
    const std::vector<std::uint8_t> background{22, 27, 38, 255};
    // Compares as many values as background holds, the first four of the picture: red, green, blue
    // and alpha of one pixel.
    EXPECT_TRUE(std::equal(background.begin(), background.end(), picture.Pixels().begin()));
    // The folder "missing" is not there, so the file cannot be created and the host must answer
    // with the reason.
    const auto unwritable = (data.Path() / "missing" / "shot.png").string();
    Expect(*host, "screenshot " + unwritable,
           "Screenshot failed: could not write PNG file " + unwritable +
               ": No such file or directory");
}

TEST_F(StandinHostProgramTest, BadCommandLinesAreRefusedAndHelpIsShown) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    };
    // A width out of range, a setting without "=", an unknown option and an option without its
    // value each end with 2; asking for help is no error and ends with 0.
    const Case cases[] = {
        {{"--width", "0"}, 2}, {{"--set", "novalue"}, 2}, {{"--frobnicate"}, 2},
        {{"--plugin"}, 2},     {{"--help"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        auto host = Start(c.arguments);
        // No quit is sent: the program has to end by itself.
        EXPECT_EQ(host->WaitForExit(kDeadline), c.exitCode);
        if (c.exitCode == 0) {
            EXPECT_THAT(host->Lines(), Contains(::testing::HasSubstr("--plugin PATH")));
        } else {
            // Start leaves the error stream out of the capture here, so a complaint written there
            // does not count as a line.
            EXPECT_THAT(host->Lines(), ::testing::IsEmpty())
                << "the plugin must not start on a bad command line";
        }
    }
}

}  // namespace
