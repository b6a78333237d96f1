// The reports a page may ask for, as pages meet them: over real WebSockets on loopback, with the
// host's HTTP client played by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LoadedPlugin.h"
#include "RecordingHost.h"
#include "TestPicture.h"
#include "WsTestClient.h"

namespace {

using std::chrono::milliseconds;

std::string Ack(const std::string& id) {
    return "Attempting to download and open the replay with id " + id;
}

std::string Report(const std::string& row) { return "tarnwick_viewer_report " + row; }

class PluginReportsTest : public ::testing::Test {
protected:
    PluginReportsTest() {
        WriteTestPicture(host.DataFolderPath() / "tarnwick" / "progress_bar.png", 400, 80);
        loaded = std::make_unique<LoadedPlugin>();
        host.SetCvar("tarnwick_replay_player_bring_to_frong", "0");  // leave the desktop alone
    }

    // A page connected and probed, asking for reports or not.
    std::unique_ptr<WsTestClient> Page(bool askForReports) {
        auto page = std::make_unique<WsTestClient>();
        EXPECT_TRUE(page->Connect(loaded->Uri()));
        page->Send(askForReports ? "tarnwick_viewer available reports"
                                 : "tarnwick_viewer available");
        EXPECT_EQ(page->NextMessage(), askForReports ? "true reports" : "true");
        return page;
    }

    // What the page has received since, up to and with the frame `last`.
    static std::vector<std::string> FramesUntil(WsTestClient& page, const std::string& last) {
        std::vector<std::string> frames;
        while (frames.empty() || frames.back() != last) {
            const std::optional<std::string> frame = page.NextMessage();
            if (!frame) {
                ADD_FAILURE() << "no frame " << last << " after " << testing::PrintToString(frames);
                break;
            }
            frames.push_back(*frame);
        }
        return frames;
    }

    // A page that did not ask has received nothing since its last reply: a probe's answer is
    // the next frame it gets, and frames leave in order.
    static void ExpectNothingMore(WsTestClient& page) {
        page.Send("tarnwick_viewer available");
        EXPECT_EQ(page.NextMessage(), "true");
    }

    RecordingHost host;
    std::unique_ptr<LoadedPlugin> loaded;
};

TEST_F(PluginReportsTest, ADownloadIsReportedToThePageThatAskedAloneAndNeverWithItsToken) {
    const auto asking = Page(true);
    const auto plain = Page(false);
    asking->Send("tarnwick_viewer demo-001 s3cret");
    EXPECT_EQ(FramesUntil(*asking, Report("demo-001 started unknown")),
              (std::vector<std::string>{Ack("demo-001"), Report("demo-001 started unknown")}));
    ASSERT_TRUE(host.WaitForRequests(1));
    // Another page's request joins the download; that page did not ask, and hears only its ack.
    plain->Send("tarnwick_viewer demo-001 s3cret");
    EXPECT_EQ(plain->NextMessage(), Ack("demo-001"));

    host.ReportProgress(0, 1000, 400);
    EXPECT_EQ(asking->NextMessage(), Report("demo-001 progress 400 1000"));
    host.ReportProgress(0, 1000, 1000);
    host.CompleteRequest(0, 200, std::string(1000, 'r'));
    // The last progress comes only if a quarter of a second passed since the one before.
    const std::vector<std::string> ending =
        FramesUntil(*asking, Report("demo-001 playing downloaded"));
    for (std::size_t index = 0; index + 1 < ending.size(); ++index) {
        EXPECT_EQ(ending[index], Report("demo-001 progress 1000 1000"));
    }
    ExpectNothingMore(*plain);

    // From the cache now, to each page as it asked.
    asking->Send("tarnwick_viewer demo-001 s3cret");
    EXPECT_EQ(FramesUntil(*asking, Report("demo-001 playing cached")),
              (std::vector<std::string>{Ack("demo-001"), Report("demo-001 playing cached")}));
    plain->Send("tarnwick_viewer demo-001 s3cret");
    EXPECT_EQ(plain->NextMessage(), Ack("demo-001"));
    ExpectNothingMore(*plain);
}

// A page told of a download once for each request it made, in request order: its second request
// joins the download and hears its size so far, and each hears the end.
TEST_F(PluginReportsTest, EachRequestOfAPageForOneDownloadIsToldItsStartAndEnd) {
    const auto page = Page(true);
    page->Send("tarnwick_viewer twice tok");
    FramesUntil(*page, Report("twice started unknown"));
    ASSERT_TRUE(host.WaitForRequests(1));
    host.ReportProgress(0, 1000, 100);
    EXPECT_EQ(page->NextMessage(), Report("twice progress 100 1000"));
    page->Send("tarnwick_viewer twice tok");
    EXPECT_EQ(FramesUntil(*page, Report("twice started 1000")),
              (std::vector<std::string>{Ack("twice"), Report("twice started 1000")}));
    host.CompleteRequest(0, 404, "");
    EXPECT_EQ(FramesUntil(*page, Report("twice failed not-found 404")).size(), 1u);
    EXPECT_EQ(page->NextMessage(), Report("twice failed not-found 404"));
    EXPECT_EQ(host.RequestCount(), 1u);
}

TEST_F(PluginReportsTest, FailuresAreReportedWithTheirReasonAndStatus) {
    const auto page = Page(true);
    struct Case {
        std::string request;
        int status;        // the completion's, or 0 where nothing is downloaded
        std::string body;  // what the host wrote
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"expired tok",
         403,
         "error page",
         {"expired started unknown", "expired failed refused 403"}},
        {"unknown tok",
         404,
         "error page",
         {"unknown started unknown", "unknown failed not-found 404"}},
        {"broken tok",
         500,
         "error page",
         {"broken started unknown", "broken failed http-status 500"}},
        {"offline tok", 0, "", {"offline started unknown", "offline failed unreachable -"}},
        {"cut tok", 0, "the first bytes", {"cut started unknown", "cut failed cut-short -"}},
        {"../etc tok", 0, "", {"../etc failed invalid-id -"}},
        // The id comes back as the page can read it: one token.
        {"'a b' tok", 0, "", {"\"a b\" started unknown", "\"a b\" failed unreachable -"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const std::size_t index = host.RequestCount();
        page->Send("tarnwick_viewer " + c.request);
        const bool downloads = c.reports.size() > 1;
        std::vector<std::string> frames = FramesUntil(*page, Report(c.reports.front()));
        if (downloads) {
            ASSERT_TRUE(host.WaitForRequests(index + 1));
            host.CompleteRequest(index, c.status, c.body);
            const std::vector<std::string> ending = FramesUntil(*page, Report(c.reports.back()));
            frames.insert(frames.end(), ending.begin(), ending.end());
        }
        std::vector<std::string> expected{frames.front()};  // the ack
        for (const std::string& report : c.reports) {
            expected.push_back(Report(report));
        }
        EXPECT_EQ(frames, expected);
    }
}

// A message that asks for one replay twice is one action of the player: the replay is looked up
// and fetched once, and each of its rows is told how it ended, however soon that came.
TEST_F(PluginReportsTest, AReplayAskedForTwiceInOneMessageEndsForEachRow) {
    std::filesystem::create_directories(host.DataFolderPath() / "tarnwick" / "dl");
    std::ofstream(host.DataFolderPath() / "tarnwick" / "dl" / "cached.replay") << "bytes";
    const auto page = Page(true);
    struct Case {
        std::string id;
        std::vector<std::string> reports;  // after the two acknowledgements
        int status;                        // the download's, where one runs
    };
    const Case cases[] = {
        {"cached", {"cached playing cached", "cached playing cached"}, 0},
        {"CON", {"CON failed invalid-id -", "CON failed invalid-id -"}, 0},
        {"fresh",
         {"fresh started unknown", "fresh playing downloaded", "fresh playing downloaded"},
         200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::size_t index = host.RequestCount();
        page->Send("tarnwick_viewer " + c.id + " tok; tarnwick_viewer " + c.id + " tok");
        std::vector<std::string> expected{Ack(c.id), Ack(c.id)};
        for (const std::string& report : c.reports) {
            expected.push_back(Report(report));
        }
        if (c.status != 0) {
            ASSERT_TRUE(host.WaitForRequests(index + 1));
            host.CompleteRequest(index, c.status, "bytes");
        }
        std::vector<std::string> frames;
        while (frames.size() < expected.size()) {
            const std::optional<std::string> frame = page->NextMessage();
            if (!frame) {
                break;
            }
            frames.push_back(*frame);
        }
        EXPECT_EQ(frames, expected);
        EXPECT_EQ(host.RequestCount(), index + (c.status != 0 ? 1u : 0u));
    }
}

// A request that fails on the cache is answered like any other, before its report: a page
// waits for each answer, and one that pairs them with its requests by order would otherwise give
// every later request the status of the one before.
TEST_F(PluginReportsTest, ARequestTheCacheCannotTakeIsAcknowledgedToEveryPage) {
    const auto cacheFolder = host.DataFolderPath() / "tarnwick" / "dl";
    std::ofstream(cacheFolder) << "a file where the cache folder belongs";
    const auto asking = Page(true);
    asking->Send("tarnwick_viewer blocked tok");
    EXPECT_EQ(FramesUntil(*asking, Report("blocked failed cache-error -")),
              (std::vector<std::string>{Ack("blocked"), Report("blocked failed cache-error -")}));
    const auto plain = Page(false);
    plain->Send("tarnwick_viewer blocked tok;tarnwick_viewer available");
    EXPECT_EQ(plain->NextMessage(), Ack("blocked"));
    EXPECT_EQ(plain->NextMessage(), "true");
    EXPECT_EQ(host.RequestCount(), 0u);
}

TEST_F(PluginReportsTest, ProgressIsReportedAtMostFourTimesASecond) {
    const auto page = Page(true);
    page->Send("tarnwick_viewer demo-002 tok");
    FramesUntil(*page, Report("demo-002 started unknown"));
    ASSERT_TRUE(host.WaitForRequests(1));
    const auto started = std::chrono::steady_clock::now();
    constexpr int kReports = 200;
    for (int received = 1; received <= kReports; ++received) {
        host.ReportProgress(0, kReports, received);
    }
    const auto took = std::chrono::steady_clock::now() - started;
    host.CompleteRequest(0, 200, std::string(kReports, 'r'));
    const std::vector<std::string> frames =
        FramesUntil(*page, Report("demo-002 playing downloaded"));
    // The first report goes at once, then one for each quarter of a second that passed.
    const auto allowed = 1 + took / milliseconds(250);
    EXPECT_GE(frames.size(), 2u);
    EXPECT_LE(static_cast<long long>(frames.size() - 1), static_cast<long long>(allowed));
    EXPECT_EQ(frames.front(), Report("demo-002 progress 1 200"));
}

// Whether a replay is in the player's cache is told to a page of the site that opted in, as the
// cache is when it asks, and to nothing else: not a program without an Origin, not a page that
// did not opt in, not a page whose site the player has since replaced. Asking makes no folder
// and leaves no file behind.
TEST_F(PluginReportsTest, OnlyASitePageThatOptedInLearnsWhatIsInTheLibrary) {
    const std::filesystem::path cacheFolder = host.DataFolderPath() / "tarnwick" / "dl";
    const std::string queries =
        "tarnwick_viewer_library kept;tarnwick_viewer_library ' fresh\t';"
        "tarnwick_viewer_library ../kept";

    WsTestClient site;
    ASSERT_TRUE(site.Connect(loaded->Uri(), "https://tarnwick.com"));
    site.Send("tarnwick_viewer available reports library");
    EXPECT_EQ(site.NextMessage(), "true reports library");
    site.Send("tarnwick_viewer_library kept");
    EXPECT_EQ(site.NextMessage(), "tarnwick_viewer_library kept not-cached");
    EXPECT_FALSE(std::filesystem::exists(cacheFolder));

    std::filesystem::create_directories(cacheFolder);
    std::ofstream(cacheFolder / "kept.replay") << "replay bytes";
    site.Send(queries);
    EXPECT_EQ(site.NextMessage(), "tarnwick_viewer_library kept cached");
    EXPECT_EQ(site.NextMessage(), "tarnwick_viewer_library fresh not-cached");
    EXPECT_EQ(site.NextMessage(), "tarnwick_viewer_library ../kept not-cached");

    site.Send("tarnwick_viewer fresh tok");
    ASSERT_TRUE(host.WaitForRequests(1));
    host.CompleteRequest(0, 200, "fresh bytes");
    FramesUntil(site, Report("fresh playing downloaded"));
    site.Send("tarnwick_viewer_library fresh");
    EXPECT_EQ(FramesUntil(site, "tarnwick_viewer_library fresh cached").size(), 1u);

    WsTestClient program;  // no Origin
    ASSERT_TRUE(program.Connect(loaded->Uri()));
    program.Send("tarnwick_viewer available reports library");
    EXPECT_EQ(program.NextMessage(), "true reports");
    program.Send(queries);
    ExpectNothingMore(program);

    WsTestClient notOptedIn;
    ASSERT_TRUE(notOptedIn.Connect(loaded->Uri(), "https://tarnwick.com"));
    notOptedIn.Send("tarnwick_viewer available reports");
    EXPECT_EQ(notOptedIn.NextMessage(), "true reports");
    notOptedIn.Send(queries);
    ExpectNothingMore(notOptedIn);

    host.SetCvar("tarnwick_replay_player_site", "localhost:8443");
    host.PumpGameThread();
    ASSERT_TRUE(host.WaitForLine("Replay website changed to localhost:8443"));
    site.Send("tarnwick_viewer_library kept");
    EXPECT_EQ(site.NextMessage(), "tarnwick_viewer_library kept unknown");

    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(cacheFolder)) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"fresh.replay", "kept.replay"}));
}

TEST_F(PluginReportsTest, APageThatClosedIsToldNothingMore) {
    auto page = Page(true);
    page->Send("tarnwick_viewer demo-003 tok");
    FramesUntil(*page, Report("demo-003 started unknown"));
    ASSERT_TRUE(host.WaitForRequests(1));
    page->Close();
    page.reset();
    ASSERT_TRUE(host.WaitForLine("Local websocket server: Client disonnected"));
    host.ReportProgress(0, 100, 50);
    host.CompleteRequest(0, 200, std::string(100, 'r'));
    // The server carries on for the next page, having sent the closed one nothing and said so
    // nowhere.
    const auto next = Page(true);
    for (const std::string& line : host.Lines()) {
        EXPECT_EQ(line.find("Could not send"), std::string::npos) << line;
    }
}

}  // namespace
