// The replay cache's limit, through the loaded plugin: the console variable and the panel's
// field set it, and a stored download that passes it has the oldest replays removed, over a
// cache folder of real files.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessUi.h"
#include "LoadedPlugin.h"
#include "RecordingHost.h"
#include "ReplayFiles.h"
#include "WsTestClient.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kLimitSetting[] = "tarnwick_replay_player_cache_limit_mb";

// The loaded plugin over a cache folder, and its panel in a Dear ImGui context of the test's.
struct CachedPlugin {
    CachedPlugin() { panel.SetUiContext(reinterpret_cast<std::uintptr_t>(ui.Context())); }

    fs::path CacheFolder() const { return host.DataFolderPath() / "tarnwick" / "dl"; }
    void SetLimit(const std::string& value) {
        host.SetCvar(kLimitSetting, value);
        host.PumpGameThread();  // the plugin reads its variables once a frame
    }
    // Three replays of 600 KB stored before, then a download of 300 KB of "new" that ends.
    void StoreANewReplayAfterThreeOld() {
        WriteReplaysInOrder(CacheFolder(), {"old-1", "old-2", "old-3"}, 600000);
        WsTestClient page;
        ASSERT_TRUE(page.Connect(loaded.Uri()));
        page.Send("tarnwick_viewer new token");
        ASSERT_TRUE(host.WaitForRequests(1));
        host.CompleteRequest(0, 200, std::string(300000, 'n'));
        ASSERT_TRUE(fs::exists(CacheFolder() / "new.replay"));
    }
    // The ids in the folder, once they are the expected ones or the time is up.
    std::vector<std::string> CachedIdsOnceThey(const std::vector<std::string>& expected) const {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (true) {
            std::vector<std::string> ids;
            for (const auto& entry : fs::directory_iterator(CacheFolder())) {
                ids.push_back(entry.path().stem().string());
            }
            std::sort(ids.begin(), ids.end());
            if (ids == expected || std::chrono::steady_clock::now() >= deadline) {
                return ids;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    // The panel's drawn line that holds the text, in a frame drawn now.
    std::optional<DrawnLine> PanelLineWith(const std::string& text) {
        ui.Draw(panel.GetPanelTitle(), [this] { panel.DrawSettingsPanel(); });
        return ui.DrawnLineWith(text);
    }

    RecordingHost host;
    LoadedPlugin loaded;
    Ostrel::Plugin::PluginSettingsWindow& panel = loaded.Plugin();
    HeadlessUi ui;
};

TEST(CacheLimitTest, AStoredDownloadKeepsTheCacheToTheLimitTheConsoleVariableSets) {
    struct Case {
        const char* value;
        std::vector<std::string> left;
        const char* said;  // the line of the setting, or of what the trim removed
    };
    const Case cases[] = {
        {"1",
         {"new", "old-3"},
         "Removed the 2 oldest replays (1.2 MB) from the replay cache to keep it under its "
         "limit of 1.0 MB: old-1, old-2"},
        {"0", {"new", "old-1", "old-2", "old-3"}, nullptr},
        // Not a whole number: the limit stays at the default, which holds them all.
        {"1.5",
         {"new", "old-1", "old-2", "old-3"},
         "The setting tarnwick_replay_player_cache_limit_mb is not a whole number of megabytes "
         "from 0 (no limit) to 2147483647, so the replay cache's limit stays as it was (2048 MB): "
         "\"1.5\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CachedPlugin plugin;
        EXPECT_EQ(plugin.host.Definition(kLimitSetting)->defaultValue, "2048");
        plugin.SetLimit(c.value);
        plugin.StoreANewReplayAfterThreeOld();
        if (c.said) {
            EXPECT_TRUE(plugin.host.WaitForLine(c.said));
        }
        // The panel was never drawn before: its first listing is the one the stored download
        // asked for, after the trim.
        plugin.ui.LogText(false);
        const std::string listed = "Replay cache: " + std::to_string(c.left.size()) + " replays";
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!plugin.PanelLineWith(listed) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(plugin.PanelLineWith(listed).has_value()) << listed;
        // Each replay left has its row, named.
        for (const std::string& id : c.left) {
            EXPECT_TRUE(plugin.PanelLineWith("Play Delete " + id + " ").has_value()) << id;
        }
        EXPECT_EQ(plugin.CachedIdsOnceThey(c.left), c.left);
    }
}

TEST(CacheLimitTest, ThePanelsFieldShowsTheLimitAndSetsThePluginsOwn) {
    CachedPlugin plugin;
    plugin.SetLimit("257");
    plugin.ui.LogText(false);
    // The field and its step buttons, with the variable's value.
    std::optional<DrawnLine> line = plugin.PanelLineWith("Cache limit in MB");
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->text, "257 - + Cache limit in MB (0: no limit)");
    const std::optional<ImVec4> minus = line->Find("-");
    ASSERT_TRUE(minus.has_value());
    plugin.ui.Click(
        plugin.panel.GetPanelTitle(), [&plugin] { plugin.panel.DrawSettingsPanel(); },
        ImVec2((minus->x + minus->z) / 2, (minus->y + minus->w) / 2));
    line = plugin.PanelLineWith("Cache limit in MB");
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->text, "1 - + Cache limit in MB (0: no limit)");

    // The console variable keeps its value; the next stored download keeps to the panel's.
    EXPECT_EQ(plugin.host.GetCvarValue(kLimitSetting), "257");
    plugin.StoreANewReplayAfterThreeOld();
    EXPECT_TRUE(plugin.host.WaitForLine(
        "Removed the 2 oldest replays (1.2 MB) from the replay cache to keep it under its limit "
        "of 1.0 MB: old-1, old-2"));
    const std::vector<std::string> left = {"new", "old-3"};
    EXPECT_EQ(plugin.CachedIdsOnceThey(left), left);
}

}  // namespace
