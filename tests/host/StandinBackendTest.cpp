#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConsoleCapture.h"
#include "TemporaryFolder.h"
#include "host/plugins/StandinBackend.h"

using namespace std::chrono_literals;

namespace {

// The members are built from top to bottom: the backend is handed all the others, so it stays
// last.
class StandinBackendTest : public ::testing::Test {
protected:
    TemporaryFolder data;
    ConsoleCapture capture;
    standin_host::ConsoleVariables cvars;
    standin_host::GameLoop loop{16, 16, capture.Console()};
    standin_host::HttpClient http{
        {}, [this](const std::string& line) { capture.Console().WriteLine(line); }};
    standin_host::StandinBackend backend{data.Path(), capture.Console(), cvars, loop, http};
};

TEST_F(StandinBackendTest, PlayReplayLogsThePathAndSizeOfTheFile) {
    const auto replay = data.Path() / "abc.replay";
    std::ofstream(replay) << "12345";
    const auto missing = data.Path() / "missing.replay";
    // Run inside the loop, since each call off the game thread would add an error line to the two
    // expected.
    loop.RunOnGameThread([&] {
        backend.PlayReplay(replay.wstring());
        backend.PlayReplay(missing.wstring());
    });
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Playing replay " + replay.string() + " (5 bytes)");
    // Only the start of the line is compared, as the reason after "failed: " is left open.
    EXPECT_EQ(lines[1].rfind("Playing replay " + missing.string() + " failed: ", 0), 0u)
        << lines[1];
    // A replay that failed is recorded too, in the order of the calls.
    EXPECT_EQ(backend.PlayedReplays(), (std::vector<std::filesystem::path>{replay, missing}));
}

TEST_F(StandinBackendTest, PlayReplayOffTheGameThreadIsReported) {
    const auto replay = data.Path() / "abc.replay";
    std::ofstream(replay) << "12345";
    backend.PlayReplay(replay.wstring());
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Error: PlayReplay called outside the game thread, for " + replay.string());
}

// The console variables' operations are the game thread's, as PlayReplay is.
TEST_F(StandinBackendTest, ConsoleVariablesOffTheGameThreadAreReported) {
    standin::CvarDefinition definition;
    definition.name = "some_setting";
    definition.defaultValue = "1";
    const auto useTheVariable = [&] {
        backend.RegisterCvar(definition);
        backend.BindCvar("some_setting", std::make_shared<bool>(false));
        // Reported does not mean refused: the value comes back on either thread.
        EXPECT_EQ(backend.GetCvarValue("some_setting"), "1");
    };
    loop.RunOnGameThread(useTheVariable);
    EXPECT_TRUE(capture.Lines().empty());
    useTheVariable();
    EXPECT_EQ(capture.Lines(),
              (std::vector<std::string>{
                  "Error: registerCvar called outside the game thread, for some_setting",
                  "Error: bindTo called outside the game thread, for some_setting",
                  "Error: getStringValue called outside the game thread, for some_setting"}));
}

}  // namespace
