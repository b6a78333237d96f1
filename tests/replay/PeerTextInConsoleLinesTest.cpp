// What a page sends reaches the console only in its printable form, also inside the text of an
// error: through the loaded plugin over a real WebSocket.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "LoadedPlugin.h"
#include "RecordingHost.h"
#include "TestPicture.h"
#include "WsTestClient.h"

namespace {

namespace fs = std::filesystem;

const std::string kRightToLeftOverride = "\xE2\x80\xAE";

TEST(PeerTextInConsoleLinesTest, ErrorTextsQuoteTheIdInItsPrintableForm) {
    struct Case {
        std::string name;
        std::string id;
        std::function<void(const fs::path& cacheFolder)> prepare;
        std::string operation;
    };
    const std::string longId = kRightToLeftOverride + std::string(300, 'a');
    const std::vector<Case> cases = {
#if !defined(_WIN32)  // Windows refuses such an id before it names a file
        // The file system refuses the name as too long when the cache is looked at.
        {"name too long", longId, [](const fs::path&) {}, "exists"},
#endif
        // A folder stands where the replay's file would be.
        {"no file", kRightToLeftOverride + "elif",
         [](const fs::path& cacheFolder) {
             fs::create_directories(cacheFolder / fs::u8path(kRightToLeftOverride + "elif.replay"));
         },
         "file_size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        WriteTestPicture(host.DataFolderPath() / "tarnwick" / "progress_bar.png", 400, 80);
        c.prepare(host.DataFolderPath() / "tarnwick" / "dl");
        LoadedPlugin loaded;
        host.SetCvar("tarnwick_replay_player_bring_to_frong", "0");  // leave the desktop alone
        WsTestClient page;
        ASSERT_TRUE(page.Connect(loaded.Uri()));
        page.Send("tarnwick_viewer " + c.id + " tok");
        page.Send("tarnwick_viewer available");
        // Messages are handled in order, and the failed request is answered as it was sent.
        ASSERT_EQ(page.NextMessage(), "Attempting to download and open the replay with id " + c.id);
        ASSERT_EQ(page.NextMessage(), "true");

        const std::string printableId = "\\u{202E}" + c.id.substr(kRightToLeftOverride.size());
        std::size_t errorLines = 0;
        for (const std::string& line : host.Lines()) {
            SCOPED_TRACE(line);
            EXPECT_EQ(line.find(kRightToLeftOverride), std::string::npos);
            if (line.find(c.operation) != std::string::npos) {
                ++errorLines;
                EXPECT_NE(line.find(printableId + ".replay"), std::string::npos);
            }
        }
        EXPECT_EQ(errorLines, 1u);
        EXPECT_EQ(host.RequestCount(), 0u);
    }
}

}  // namespace
