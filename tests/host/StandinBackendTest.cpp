#include <chrono>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ConsoleCapture.h"
#include "TemporaryFolder.h"
#include "host/program/StandinBackend.h"

using namespace std::chrono_literals;

namespace {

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
    loop.RunOnGameThread([&] {
        backend.PlayReplay(replay.wstring());
        backend.PlayReplay(missing.wstring());
    });
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Playing replay " + replay.string() + " (5 bytes)");
    EXPECT_EQ(lines[1].rfind("Playing replay " + missing.string() + " failed: ", 0), 0u)
        << lines[1];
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

}  // namespace
