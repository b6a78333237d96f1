// A message of many rows, through the loaded plugin over a real WebSocket: what one message may
// make the game do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "LoadedPlugin.h"
#include "RecordingHost.h"
#include "ShownOnScreen.h"
#include "TestPicture.h"
#include "WsTestClient.h"
#if !defined(_WIN32)  // Windows keeps no count of activations; the Win32 stand-in logs them
#  include "WindowActivations.h"
#  include "winapi/StandinControl.h"
#endif

namespace {

namespace fs = std::filesystem;

TEST(RequestFloodTest, ManyRowsStartFewDownloadsPlayFewTimesAndBringTheWindowForwardOnce) {
    struct Case {
        std::string name;
        std::function<std::string(std::size_t)> idOfRow;
        bool firstIdCached;  // the first row's replay is in the cache before the message
        std::size_t downloads;
        std::size_t plays;
    };
    const auto oneId = [](std::size_t) { return std::string("demo-001"); };
    const Case cases[] = {
        // Rows after the first join it: one download, or one play of the cached file.
        {"one id", oneId, false, 1, 1},
        {"one cached id", oneId, true, 0, 1},
        {"an id per row", [](std::size_t row) { return fmt::format("d{:07}", row); }, false, 4, 4},
    };
    // 61 KB, just under the largest message the server takes.
    constexpr std::size_t kRows = 1800;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        WriteTestPicture(host.DataFolderPath() / "tarnwick" / "progress_bar.png", 400, 80);
#if !defined(_WIN32)
        winapi_standin::Reset();
        winapi_standin::CreateTopLevelWindow(GetCurrentProcessId(),
                                             L"Pitchroar (64-bit, DX11, Cooked)");
#endif
        if (c.firstIdCached) {
            const fs::path cacheFolder = host.DataFolderPath() / "tarnwick" / "dl";
            fs::create_directories(cacheFolder);
            std::ofstream(cacheFolder / (c.idOfRow(0) + ".replay")) << "replay bytes";
        }
        LoadedPlugin loaded;
        std::string message;
        for (std::size_t row = 0; row < kRows; ++row) {
            message += "tarnwick_viewer " + c.idOfRow(row) + " k7Qm2xT9;";
        }
        WsTestClient page;
        ASSERT_TRUE(page.Connect(loaded.Uri()));
        page.Send(message);
        // Every row is acknowledged as always, in order.
        for (std::size_t row = 0; row < kRows; ++row) {
            ASSERT_EQ(page.NextMessage(),
                      "Attempting to download and open the replay with id " + c.idOfRow(row));
        }
        EXPECT_EQ(host.RequestCount(), c.downloads);
        EXPECT_EQ(ReadScreen(host.PumpGameThread()).barLabels.size(), c.downloads);
#if !defined(_WIN32)
        EXPECT_EQ(WindowActivations(), 1u);
#endif

        for (std::size_t index = 0; index < host.RequestCount(); ++index) {
            host.CompleteRequest(index, 200, "replay bytes");
        }
        host.PumpGameThread();
        EXPECT_EQ(host.PlayedReplays().size(), c.plays);
#if !defined(_WIN32)
        winapi_standin::Reset();
#endif
    }
}

}  // namespace
