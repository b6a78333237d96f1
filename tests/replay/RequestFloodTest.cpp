// A message of many rows, through the loaded plugin over a real WebSocket: what one message may
// make the game do.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "LoadedPlugin.h"
#include "RecordingHost.h"
#include "TestPicture.h"
#include "WsTestClient.h"
#if !defined(_WIN32)  // Windows keeps no count of activations; the Win32 stand-in logs them
#  include "WindowActivations.h"
#  include "winapi/StandinControl.h"
#endif

namespace {

TEST(RequestFloodTest, ManyRowsStartFewDownloadsAndBringTheWindowForwardOnce) {
    struct Case {
        std::string name;
        std::function<std::string(std::size_t)> idOfRow;
        std::size_t downloads;
    };
    const Case cases[] = {
        {"one id", [](std::size_t) { return std::string("demo-001"); }, 1},
        {"an id per row", [](std::size_t row) { return fmt::format("d{:07}", row); }, 4},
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
        EXPECT_EQ(host.DrawableCount(), c.downloads);
#if !defined(_WIN32)
        EXPECT_EQ(WindowActivations(), 1u);
#endif

        for (std::size_t index = 0; index < host.RequestCount(); ++index) {
            host.CompleteRequest(index, 200, "replay bytes");
        }
        host.PumpGameThread();
        EXPECT_EQ(host.PlayedReplays().size(), c.downloads);
#if !defined(_WIN32)
        winapi_standin::Reset();
#endif
    }
}

}  // namespace
