// The settings panel's replay cache line and its "Clear" button, drawn through Dear ImGui by
// the loaded plugin, over a cache folder of real files.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "EmptyFolder.h"
#include "HeadlessUi.h"
#include "LoadedPlugin.h"
#include "RecordingHost.h"
#include "WsTestClient.h"

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void WriteFile(const fs::path& path, std::size_t bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'r');
}

class CachePanelTest : public ::testing::Test {
protected:
    CachePanelTest() { panel.SetUiContext(reinterpret_cast<std::uintptr_t>(ui.Context())); }

    fs::path CacheFolder() const { return host.DataFolderPath() / "tarnwick" / "dl"; }
    std::string Line(const std::string& figures) const {
        return "Replay cache: " + figures + ", in " + CacheFolder().u8string();
    }

    PanelFrame Draw() {
        return ui.Draw(panel.GetPanelTitle(), [this] { panel.DrawSettingsPanel(); });
    }
    // Draws frames, as the game does, until one shows the text; the last frame drawn.
    PanelFrame DrawUntilShown(const std::string& text, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        PanelFrame frame = Draw();
        while (frame.text.find(text) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);  // a frame's worth, between frames
            frame = Draw();
        }
        return frame;
    }
    // Clicks the panel's last item, the "Clear" button.
    void ClickClear() {
        const PanelFrame frame = Draw();
        const ImVec2 centre(frame.lastItemMin.x + frame.lastItemSize.x / 2,
                            frame.lastItemMin.y + frame.lastItemSize.y / 2);
        ui.Click(
            panel.GetPanelTitle(), [this] { panel.DrawSettingsPanel(); }, centre);
    }

    RecordingHost host;
    LoadedPlugin loaded;
    Ostrel::Plugin::PluginSettingsWindow& panel = loaded.Plugin();
    HeadlessUi ui;
};

TEST_F(CachePanelTest, LineCountsTheCachedReplaysAndTheirSize) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> fill;
        std::string figures;
    };
    const Case cases[] = {
        {"no folder yet", [](const fs::path&) {}, "0 replays, 0 bytes"},
        {"one replay",
         [](const fs::path& folder) { WriteFile(folder / "demo-001.replay", 10485760); },
         "1 replay, 10.5 MB"},
        {"many, and what is not a replay",
         [](const fs::path& folder) {
             for (int i = 0; i < 40; ++i) {
                 WriteFile(folder / ("r" + std::to_string(i) + ".replay"), 64 * 1024);
             }
             WriteFile(folder / "0123456789abcdef.partial", 5000);  // a running download
             WriteFile(folder / "notes.txt", 100);
             fs::create_directories(folder / "folder.replay");
         },
         "40 replays, 2.6 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyFolder(CacheFolder());
        c.fill(CacheFolder());  // under the running plugin, which notices within seconds
        EXPECT_NE(DrawUntilShown(Line(c.figures)).text.find(Line(c.figures)), std::string::npos);
    }
}

TEST_F(CachePanelTest, FramesShowTheSummaryAndNeverReadTheFolder) {
    WriteFile(CacheFolder() / "a.replay", 1024);
    WriteFile(CacheFolder() / "b.replay", 1000);
    DrawUntilShown(Line("2 replays, 2.0 KB"));

    // Gone between the count and the frame: the frame shows what was counted, and the next
    // count shows it gone.
    fs::remove(CacheFolder() / "a.replay");
    EXPECT_NE(Draw().text.find(Line("2 replays, 2.0 KB")), std::string::npos);
    EXPECT_NE(DrawUntilShown(Line("1 replay, 1.0 KB")).text.find(Line("1 replay, 1.0 KB")),
              std::string::npos);
}

TEST_F(CachePanelTest, ClearRemovesTheReplaysAndNothingElse) {
    for (const char* name : {"a.replay", "b.replay", "c.replay"}) {
        WriteFile(CacheFolder() / name, 2048);
    }
    WriteFile(CacheFolder() / "notes.txt", 10);
    DrawUntilShown(Line("3 replays, 6.1 KB"));

    ClickClear();
    ASSERT_TRUE(host.WaitForLine("Cleared the replay cache: removed 3 replays (6.1 KB)"));
    EXPECT_FALSE(fs::exists(CacheFolder() / "a.replay"));
    EXPECT_TRUE(fs::exists(CacheFolder() / "notes.txt"));
    EXPECT_NE(DrawUntilShown(Line("0 replays, 0 bytes")).text.find(Line("0 replays, 0 bytes")),
              std::string::npos);
}

TEST_F(CachePanelTest, ClearWhileADownloadRunsKeepsItsFileAndItsReplay) {
    WriteFile(CacheFolder() / "old.replay", 100);
    WsTestClient page;
    ASSERT_TRUE(page.Connect(loaded.Uri()));
    page.Send("tarnwick_viewer new-one token");
    ASSERT_TRUE(host.WaitForRequests(1));
    // The host writes the body as it arrives.
    const fs::path partial(host.TargetPath(0));
    WriteFile(partial, 300);
    DrawUntilShown(Line("1 replay, 100 bytes"));

    ClickClear();
    ASSERT_TRUE(host.WaitForLine("Cleared the replay cache: removed 1 replays (100 bytes)"));
    EXPECT_TRUE(fs::exists(partial));

    host.CompleteRequest(0, 200, std::string(300, 'n'));
    EXPECT_TRUE(fs::exists(CacheFolder() / "new-one.replay"));
    EXPECT_NE(DrawUntilShown(Line("1 replay, 300 bytes")).text.find(Line("1 replay, 300 bytes")),
              std::string::npos);
}

#if defined(_WIN32)
TEST_F(CachePanelTest, AReplayTheGameHoldsOpenIsKeptAndReported) {
    WriteFile(CacheFolder() / "playing.replay", 500);
    WriteFile(CacheFolder() / "other.replay", 500);
    // As the game opens a replay it plays: others may read it, nobody may delete it.
    const HANDLE playing =
        CreateFileW((CacheFolder() / "playing.replay").wstring().c_str(), GENERIC_READ,
                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(playing, INVALID_HANDLE_VALUE);
    DrawUntilShown(Line("2 replays, 1.0 KB"));

    ClickClear();
    const std::optional<std::string> line = host.WaitForLineStartingWith(
        "Cleared the replay cache: removed 1 replays (500 bytes), kept 1 that could not be "
        "removed (the game may have them open): ");
    ASSERT_TRUE(line.has_value());
    EXPECT_NE(line->find("playing.replay"), std::string::npos) << *line;
    EXPECT_TRUE(fs::exists(CacheFolder() / "playing.replay"));
    EXPECT_FALSE(fs::exists(CacheFolder() / "other.replay"));
    CloseHandle(playing);
}
#endif

}  // namespace
