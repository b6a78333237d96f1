// The settings panel's part for the replay cache, drawn through Dear ImGui by the loaded
// plugin over a cache folder of real files: its line of totals, the list of its replays with
// Play and Delete, its limit, and Clear, which asks first. What the panel shows is read from
// the glyphs each frame draws.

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
#include <vector>

#include "EmptyFolder.h"
#include "HeadlessUi.h"
#include "LoadedPlugin.h"
#include "RecordingHost.h"
#include "ReplayFiles.h"
#include "TestWindow.h"
#include "WsTestClient.h"
#include "replay/cache/CacheListing.h"

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#else
#  include "WindowActivations.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CachePanelTest : public ::testing::Test {
protected:
    CachePanelTest() { panel.SetUiContext(reinterpret_cast<std::uintptr_t>(ui.Context())); }

    fs::path CacheFolder() const { return host.DataFolderPath() / "tarnwick" / "dl"; }
    std::string Line(const std::string& figures) const {
        return "Replay cache: " + figures + ", in " + CacheFolder().u8string();
    }

    PanelFrame Draw(bool mouseDown = false) {
        return ui.Draw(
            panel.GetPanelTitle(), [this] { panel.DrawSettingsPanel(); }, mouseDown);
    }
    // Draws frames, as the game does, until one shows the text; the last frame drawn.
    PanelFrame DrawUntilShown(const std::string& text, std::chrono::milliseconds timeout = 10s,
                              bool mouseDown = false) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        PanelFrame frame = Draw(mouseDown);
        while (frame.text.find(text) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);  // a frame's worth, between frames
            frame = Draw(mouseDown);
        }
        return frame;
    }
    // The drawn line that holds the text, in a frame drawn now.
    std::optional<DrawnLine> LineWith(const std::string& text) {
        Draw();
        return ui.DrawnLineWith(text);
    }
    // The middle of the first place the label stands in the drawn line that holds the text.
    std::optional<ImVec2> Spot(const std::string& label, const std::string& onLineWith) {
        const std::optional<DrawnLine> line = LineWith(onLineWith);
        const std::optional<ImVec4> box = line ? line->Find(label) : std::nullopt;
        if (!box) {
            ADD_FAILURE() << "no " << label << " on a line with " << onLineWith;
            return std::nullopt;
        }
        return ImVec2((box->x + box->z) / 2, (box->y + box->w) / 2);
    }
    // Clicks the first place the label stands in the drawn line that holds the text.
    void Click(const std::string& label, const std::string& onLineWith) {
        const std::optional<ImVec2> spot = Spot(label, onLineWith);
        ASSERT_TRUE(spot.has_value());
        ui.Click(
            panel.GetPanelTitle(), [this] { panel.DrawSettingsPanel(); }, *spot);
    }
    void Click(const std::string& label) { Click(label, label); }
    // The rows drawn, top to bottom: a replay's id, or what became of it and its id
    // ("deleted b") where its row has no buttons.
    std::vector<std::string> RowsShown() {
        Draw();
        std::vector<std::string> rows;
        for (const DrawnLine& line : ui.DrawnLines()) {
            for (const std::string start : {"Play Delete ", "deleted ", "deleting "}) {
                if (line.text.rfind(start, 0) == 0) {
                    const std::size_t idAt = start == "Play Delete " ? start.size() : 0;
                    const std::size_t idEnd = line.text.find(' ', start.size());
                    rows.push_back(line.text.substr(idAt, idEnd - idAt));
                }
            }
        }
        return rows;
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

TEST_F(CachePanelTest, FramesShowTheListingAndNeverReadTheFolder) {
    WriteReplaysInOrder(CacheFolder(), {"a", "b"}, 1000);
    DrawUntilShown(Line("2 replays, 2.0 KB"));

    // Gone between the listing and the frame: the frame shows what was listed, and the next
    // listing shows it gone.
    fs::remove(CacheFolder() / "a.replay");
    EXPECT_NE(Draw().text.find(Line("2 replays, 2.0 KB")), std::string::npos);
    EXPECT_EQ(RowsShown(), (std::vector<std::string>{"b", "a"}));
    EXPECT_NE(DrawUntilShown(Line("1 replay, 1.0 KB")).text.find(Line("1 replay, 1.0 KB")),
              std::string::npos);
    EXPECT_EQ(RowsShown(), std::vector<std::string>{"b"});
}

TEST_F(CachePanelTest, ListShowsEachReplayNewestFirstWithItsSizeAndWhenItWasStored) {
    WriteReplaysInOrder(CacheFolder(), {"first", "second", "third"}, 600000);
    WriteFile(CacheFolder() / "notes.txt", 10);
    DrawUntilShown(Line("3 replays, 1.8 MB"));

    EXPECT_EQ(RowsShown(), (std::vector<std::string>{"third", "second", "first"}));
    const std::string stored = tarnwick::LocalDateTime(
        tarnwick::CalendarTimeOf(ChangeTimeOf(CacheFolder() / "second.replay")));
    ui.Resize(ImVec2(800, 300));  // the whole row, in a window as wide as the game gives
    const std::optional<DrawnLine> row = LineWith("second");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->text, "Play Delete second 600.0 KB " + stored);
}

TEST_F(CachePanelTest, PlayHandsTheGameThatReplayAndBringsTheGameForwardAsTheSettingSays) {
    WriteReplaysInOrder(CacheFolder(), {"older", "newer"}, 700);
    DrawUntilShown(Line("2 replays, 1.4 KB"));
    const TestWindow game(L"Pitchroar (64-bit, DX11, Cooked)");

    Click("Play", "older");
    host.PumpGameThread();
    EXPECT_EQ(host.PlayedReplays(),
              std::vector<std::wstring>{(CacheFolder() / "older.replay").wstring()});
    EXPECT_TRUE(host.WaitForLine("Playing the replay with id older from the replay cache"));
    // As a page's request for a cached replay is told, on the game screen.
    bool told = false;
    for (const CanvasCall& call : host.PumpGameThread().CallsNamed("DrawString")) {
        told = told || call.text == "Playing replay older (from the cache)";
    }
    EXPECT_TRUE(told);
#if !defined(_WIN32)  // the real window manager's rules have tests of their own
    EXPECT_EQ(WindowActivations(), 1u);
    EXPECT_TRUE(game.IsForeground());
    *host.BoundFlags("tarnwick_replay_player_bring_to_frong").at(0) = false;
    Click("Play", "newer");
    host.PumpGameThread();
    EXPECT_TRUE(host.WaitForLine("Playing the replay with id newer from the replay cache"));
    EXPECT_EQ(WindowActivations(), 1u);
#else
    *host.BoundFlags("tarnwick_replay_player_bring_to_frong").at(0) = false;
    Click("Play", "newer");
    host.PumpGameThread();
#endif

    // Removed by hand since it was listed: nothing goes to the game, and the player is told.
    fs::remove(CacheFolder() / "newer.replay");
    Click("Play", "newer");
    EXPECT_TRUE(host.WaitForLine(
        "Could not play the replay with id newer: it is no longer in the replay cache"));
    host.PumpGameThread();
    EXPECT_EQ(host.PlayedReplays().size(), 2u);
}

TEST_F(CachePanelTest, DeleteRemovesThatReplayOnlyAndSaysSoInThePanel) {
    WriteReplaysInOrder(CacheFolder(), {"a", "b", "c"}, 600);
    DrawUntilShown(Line("3 replays, 1.8 KB"));

    Click("Delete", "b 600 bytes");
    const std::string said = "Deleted the replay with id b from the replay cache (600 bytes)";
    EXPECT_TRUE(host.WaitForLine(said));
    EXPECT_FALSE(fs::exists(CacheFolder() / "b.replay"));
    EXPECT_TRUE(fs::exists(CacheFolder() / "a.replay"));
    EXPECT_TRUE(fs::exists(CacheFolder() / "c.replay"));
    EXPECT_NE(DrawUntilShown(Line("2 replays, 1.2 KB")).text.find(said), std::string::npos);
    EXPECT_EQ(RowsShown(), (std::vector<std::string>{"c", "a"}));
}

TEST_F(CachePanelTest, DeleteHeldWhileANewerReplayLandsDeletesThePressedReplayOnly) {
    WriteReplaysInOrder(CacheFolder(), {"older", "newer"}, 500);
    DrawUntilShown(Line("2 replays, 1.0 KB"));
    const std::optional<ImVec2> spot = Spot("Delete", "newer");
    ASSERT_TRUE(spot.has_value());
    ui.MoveMouse(*spot);
    Draw();
    Draw(true);  // pressed, not yet released

    // A download lands meanwhile, the newest replay of all: its row would come first.
    WsTestClient page;
    ASSERT_TRUE(page.Connect(loaded.Uri()));
    page.Send("tarnwick_viewer landed token");
    ASSERT_TRUE(host.WaitForRequests(1));
    host.CompleteRequest(0, 200, std::string(500, 'n'));
    DrawUntilShown(Line("3 replays, 1.5 KB"), 10s, true);
    Draw(false);  // released

    EXPECT_TRUE(
        host.WaitForLine("Deleted the replay with id newer from the replay cache (500 "
                         "bytes)"));
    EXPECT_FALSE(fs::exists(CacheFolder() / "newer.replay"));
    EXPECT_TRUE(fs::exists(CacheFolder() / "landed.replay"));
    EXPECT_TRUE(fs::exists(CacheFolder() / "older.replay"));
    // Nothing moves while the pointer stays: the deleted replay keeps its row, the one that
    // landed waits for the pointer to leave.
    DrawUntilShown(Line("2 replays, 1.0 KB"));
    EXPECT_EQ(RowsShown(), (std::vector<std::string>{"deleted newer", "older"}));
    ui.MoveMouseAway();
    Draw();  // the frame that finds the pointer gone
    EXPECT_EQ(RowsShown(), (std::vector<std::string>{"landed", "older"}));
}

TEST_F(CachePanelTest, ADoubleClickOnDeleteDeletesOneReplay) {
    struct Case {
        const char* name;
        const char* limit;
        std::size_t bytes;
        std::string size;  // of one replay, as its row and the console say it
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"under its limit", "2048", 600, "600 bytes", "3 replays, 1.8 KB", "2 replays, 1.2 KB"},
        // The panel says the cache is over its limit until the deletion brings it under:
        // nothing above the list may come or go between the clicks either.
        {"over its limit until the deletion", "1", 400000, "400.0 KB", "3 replays, 1.2 MB",
         "2 replays, 800.0 KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.SetCvar("tarnwick_replay_player_cache_limit_mb", c.limit);
        host.PumpGameThread();
        EmptyFolder(CacheFolder());
        WriteReplaysInOrder(CacheFolder(), {"a", "b", "c"}, c.bytes);
        DrawUntilShown(Line(c.before));
        const std::optional<ImVec2> spot = Spot("Delete", "b " + c.size);
        ASSERT_TRUE(spot.has_value());
        ui.MoveMouse(*spot);
        Draw();
        Draw(true);
        Draw(false);
        // Between the two clicks the cache deletes the replay and lists the folder anew, as it
        // does on a fast disk in the tenth of a second between the clicks of a double-click.
        const auto deleted = [&c](const char* id) {
            return "Deleted the replay with id " + std::string(id) + " from the replay cache (" +
                   c.size + ")";
        };
        ASSERT_TRUE(host.WaitForLine(deleted("b")));
        DrawUntilShown(Line(c.after));
        Draw(true);
        Draw(false);
        ui.MoveMouseAway();

        // The cache does one wish after the other: once the next is done, so is any of the
        // second click's.
        Click("Delete", "c " + c.size);
        EXPECT_TRUE(host.WaitForLine(deleted("c")));
        EXPECT_EQ(host.CountLines(deleted("a")), 0u);
        EXPECT_TRUE(fs::exists(CacheFolder() / "a.replay"));
    }
}

TEST_F(CachePanelTest, DeleteIsRefusedWhileThatReplayDownloads) {
    WsTestClient page;
    ASSERT_TRUE(page.Connect(loaded.Uri()));
    page.Send("tarnwick_viewer coming token");
    ASSERT_TRUE(host.WaitForRequests(1));
    // A replay of that id put there by hand, as a list a few seconds old may still show one
    // whose download has begun again since.
    WriteFile(CacheFolder() / "coming.replay", 100);
    DrawUntilShown(Line("1 replay, 100 bytes"));

    Click("Delete", "coming");
    const std::string said = "Not deleting the replay with id coming: it is being downloaded";
    EXPECT_TRUE(host.WaitForLine(said));
    EXPECT_TRUE(fs::exists(CacheFolder() / "coming.replay"));
    EXPECT_NE(DrawUntilShown(said).text.find(said), std::string::npos);
}

TEST_F(CachePanelTest, ClearAsksFirstThenRemovesTheReplaysAndNothingElseAndShowsWhatItDid) {
    for (const char* name : {"a.replay", "b.replay", "c.replay"}) {
        WriteFile(CacheFolder() / name, 2048);
    }
    WriteFile(CacheFolder() / "notes.txt", 10);
    DrawUntilShown(Line("3 replays, 6.1 KB"));

    Click("Clear");
    const std::string question = "Remove all 3 cached replays (6.1 KB)?";
    EXPECT_NE(Draw().text.find(question), std::string::npos);
    Click("Keep them");
    EXPECT_EQ(Draw().text.find(question), std::string::npos);
    EXPECT_TRUE(fs::exists(CacheFolder() / "a.replay"));

    Click("Clear");
    Click("Remove all", "Keep them");
    const std::string said = "Cleared the replay cache: removed 3 replays (6.1 KB)";
    ASSERT_TRUE(host.WaitForLine(said));
    EXPECT_FALSE(fs::exists(CacheFolder() / "a.replay"));
    EXPECT_TRUE(fs::exists(CacheFolder() / "notes.txt"));
    const PanelFrame frame = DrawUntilShown(Line("0 replays, 0 bytes"));
    EXPECT_NE(frame.text.find(Line("0 replays, 0 bytes")), std::string::npos);
    EXPECT_NE(frame.text.find(said), std::string::npos);
    EXPECT_EQ(RowsShown(), std::vector<std::string>{});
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

    Click("Clear");
    Click("Remove all", "Keep them");
    ASSERT_TRUE(host.WaitForLine("Cleared the replay cache: removed 1 replays (100 bytes)"));
    EXPECT_TRUE(fs::exists(partial));

    host.CompleteRequest(0, 200, std::string(300, 'n'));
    EXPECT_TRUE(fs::exists(CacheFolder() / "new-one.replay"));
    EXPECT_NE(DrawUntilShown(Line("1 replay, 300 bytes")).text.find(Line("1 replay, 300 bytes")),
              std::string::npos);
}

TEST_F(CachePanelTest, ATenThousandReplayListDrawsOnlyTheRowsInView) {
    fs::create_directories(CacheFolder());
    for (int i = 0; i < 10000; ++i) {
        std::ofstream(CacheFolder() / ("r" + std::to_string(i) + ".replay"), std::ios::binary)
            << "r";
    }
    ui.LogText(false);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!LineWith("Replay cache: 10000 replays, 10.0 KB") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    const std::size_t shown = RowsShown().size();
    EXPECT_GE(shown, 5u);
    EXPECT_LE(shown, 7u);  // the rows in view, and one cut by the list's edge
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

    Click("Delete", "playing");
    const std::optional<std::string> refused = host.WaitForLineStartingWith(
        "Could not delete the replay with id playing (the game may have it open): ");
    ASSERT_TRUE(refused.has_value());
    DrawUntilShown(*refused);  // the panel takes the next wish once it shows this one's answer

    Click("Clear");
    Click("Remove all", "Keep them");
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
