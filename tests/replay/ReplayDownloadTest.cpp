#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EmptyFolder.h"
#include "LogConsole.h"
#include "RecordingHost.h"
#include "ShownOnScreen.h"
#include "TestPicture.h"
#include "TestWindow.h"
#include "log/PrintableText.h"
#include "plugin/GameWindowActivation.h"
#include "replay/ReplayRequests.h"
#include "replay/common/ReplayId.h"
#include "widepath/WidePath.h"

namespace {

namespace fs = std::filesystem;

const std::string kCachedLine = "Replay for this id already downloaded. Using cached file";
const std::wstring kGameTitle = L"Pitchroar (64-bit, DX11, Cooked)";

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::wstring Wide(const fs::path& path) { return tarnwick::WidePath(path); }

std::string Repeated(const std::string& text, std::size_t times) {
    std::string repeated;
    for (std::size_t i = 0; i < times; ++i) {
        repeated += text;
    }
    return repeated;
}

// Whether the disk can hold a file of this name. Wine keeps names as UTF-8 on the Linux file
// system below, which holds 255 bytes: there a name of 255 UTF-16 code units fits only when its
// characters are ASCII, whereas Windows takes any.
bool DiskBelowHoldsName(const std::string& name) {
#if defined(_WIN32)
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return !wine || name.size() <= 255;
#else
    static_cast<void>(name);
    return true;
#endif
}

bool AnyLineContains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The time the replay requests see: it stands still unless a test moves it. Read on any thread.
class TestClock {
public:
    std::chrono::steady_clock::time_point Now() {
        std::function<void()> hook;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            hook.swap(nextReading);
        }
        if (hook) {
            hook();
        }
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(ticks.load()));
    }
    void Advance(std::chrono::steady_clock::duration by) { ticks += by.count(); }
    // Runs the hook when the time is next read: a request reads it as it takes its replay's id,
    // so the hook can make something happen right then.
    void OnNextReading(std::function<void()> hook) {
        const std::lock_guard<std::mutex> lock(mutex);
        nextReading = std::move(hook);
    }

private:
    std::atomic<std::chrono::steady_clock::rep> ticks{0};
    std::mutex mutex;
    std::function<void()> nextReading;
};

// The replay requests as the plugin sets them up, against a recording host: the setting bound to
// the console variable, the site host read from its variable, the real window activation.
class ReplayDownloadTest : public ::testing::Test {
protected:
    ReplayDownloadTest() {
        for (const auto& [name, value] :
             {std::pair<std::string, std::string>{"tarnwick_replay_player_bring_to_frong", "1"},
              {"tarnwick_replay_player_site", "tarnwick.com"}}) {
            standin::CvarDefinition definition;
            definition.name = name;
            definition.defaultValue = value;
            host.RegisterCvar(definition);
        }
        host.BindCvar("tarnwick_replay_player_bring_to_frong", activate);
        WriteTestPicture(Picture(), 400, 80);
        requests = NewRequests();
    }
    ~ReplayDownloadTest() override { requests.reset(); }

    fs::path Picture() const { return host.DataFolderPath() / "tarnwick" / "progress_bar.png"; }
    // As the plugin makes them on each load.
    std::unique_ptr<tarnwick::ReplayRequests> NewRequests(
        std::function<void()> activateGameWindow = [] {
            GameWrapper game;
            tarnwick::ActivateGameWindow(game);
        }) {
        return std::make_unique<tarnwick::ReplayRequests>(
            std::make_shared<GameWrapper>(),
            tarnwick::ReplayRequests::Settings{
                activate,
                [this] {
                    return tarnwick::ReplaySite::Parse(
                        host.GetCvarValue("tarnwick_replay_player_site"));
                },
                std::move(activateGameWindow)},
            std::make_unique<ImageWrapper>(Picture(), false, false),
            [this] { return clock.Now(); });
    }
    // One request, in a message of its own.
    void Request(const std::string& id, const std::string& token = "tok") {
        tarnwick::ReplayRequests::Message(*requests).DownloadAndPlayReplay(id, token);
    }
    fs::path CacheFolder() const { return host.DataFolderPath() / "tarnwick" / "dl"; }
    fs::path CacheFile(const std::string& id) const {
        return CacheFolder() / fs::u8path(id + ".replay");
    }
    // The labels of the download bars that a frame of the game thread shows (which also plays
    // what is queued).
    std::vector<std::string> Bars() { return ReadScreen(host.PumpGameThread()).barLabels; }
    // Plays the game thread once and returns what it played.
    std::vector<std::wstring> PlayQueued() {
        host.PumpGameThread();
        return host.PlayedReplays();
    }
    std::vector<fs::path> FilesInCache() const {
        std::vector<fs::path> files;
        if (fs::exists(CacheFolder())) {
            for (const auto& entry : fs::directory_iterator(CacheFolder())) {
                files.push_back(entry.path().filename());
            }
        }
        return files;
    }

    TestClock clock;
    RecordingHost host;
    ScopedLogConsole console;
    std::shared_ptr<bool> activate = std::make_shared<bool>(true);
    std::unique_ptr<tarnwick::ReplayRequests> requests;
};

TEST_F(ReplayDownloadTest, DownloadsIntoItsOwnFileThenPlaysTheCachedReplay) {
    Request("abc", "tok");
    ASSERT_EQ(host.RequestCount(), 1u);
    const CurlRequest request = host.Request(0);
    EXPECT_EQ(request.url, "https://tarnwick.com/dl/replay/abc?token=tok");
    EXPECT_EQ(request.method, "POST");
    // The replay's own bytes, never a compressed coding of them that the host might store.
    EXPECT_EQ(request.headers,
              (std::map<std::string, std::string>{{"Accept-Encoding", "identity"}}));
    EXPECT_TRUE(request.body.empty());
    const fs::path target = tarnwick::PathFromWide(host.TargetPath(0));
    EXPECT_EQ(target.parent_path(), CacheFolder());
    EXPECT_NE(target, CacheFile("abc"));
    EXPECT_NE(target.extension(), ".replay");  // a partial download never counts as cached
    EXPECT_EQ(host.Lines(),
              std::vector<std::string>{"Attempting to download the replay with id abc"});
    EXPECT_EQ(Bars(), std::vector<std::string>{"abc: 0 bytes"});

    host.ReportProgress(0, 12, 6);
    host.CompleteRequest(0, 200, "replay bytes");
    EXPECT_TRUE(host.PlayedReplays().empty());  // only ever on the game thread
    EXPECT_TRUE(Bars().empty());
    EXPECT_EQ(host.PlayedReplays(), std::vector<std::wstring>{Wide(CacheFile("abc"))});
    EXPECT_EQ(ReadFile(CacheFile("abc")), "replay bytes");
    EXPECT_EQ(FilesInCache(), std::vector<fs::path>{"abc.replay"});

    // Again, with another token: from the cache, with no overlay and no request.
    host.ClearLines();
    Request("abc", "other token");
    EXPECT_EQ(host.Lines(), std::vector<std::string>{kCachedLine});
    EXPECT_EQ(host.RequestCount(), 1u);
    EXPECT_TRUE(Bars().empty());
    EXPECT_EQ(host.PlayedReplays().size(), 2u);
    EXPECT_EQ(host.PlayedReplays().back(), Wide(CacheFile("abc")));
}

TEST_F(ReplayDownloadTest, EmptyCacheFileIsDownloadedAgain) {
    WriteFile(CacheFile("abc"), "");
    Request("abc");
    ASSERT_EQ(host.RequestCount(), 1u);
    host.CompleteRequest(0, 200, "fresh");
    PlayQueued();
    EXPECT_EQ(ReadFile(CacheFile("abc")), "fresh");
}

TEST_F(ReplayDownloadTest, FailedStatusDeletesTheDownloadAndPlaysNothing) {
    for (const int status : {404, 206, 500, 0}) {
        SCOPED_TRACE(status);
        host.ClearLines();
        const std::size_t index = host.RequestCount();
        Request("abc");
        ASSERT_EQ(host.RequestCount(), index + 1);  // nothing was cached by the failure before
        host.CompleteRequest(index, status, "error page");
        EXPECT_TRUE(Bars().empty());
        EXPECT_NE(IndexOf(host.Lines(),
                          "Error: response code not 200: (was " + std::to_string(status) + ")"),
                  std::string::npos);
        EXPECT_TRUE(FilesInCache().empty());
        EXPECT_TRUE(PlayQueued().empty());
    }
}

TEST_F(ReplayDownloadTest, DownloadPlainlyShortOfTheAnnouncedSizeIsAFailedDownload) {
    struct Case {
        std::string name;
        std::vector<std::pair<double, double>> reports;  // total, received
        bool stored;
    };
    const std::string body = "replay bytes";  // 12 bytes
    const Case cases[] = {
        {"announced and received", {{0, 0}, {12, 6}, {12, 12}}, true},
        {"never announced (a chunked body)", {{0, 0}, {0, 6}, {0, 12}}, true},
        {"no report", {}, true},
        {"cut short", {{1000, 12}}, false},
        {"cut short, the last bytes written but not reported", {{1000, 6}}, false},
        // A client that decodes the response announces and counts the bytes that came, and
        // writes the decoded ones, more or fewer.
        {"decoded into more than came", {{10, 10}}, true},
        {"decoded into fewer than came", {{20, 20}}, true},
        // A client may leave out the report of the last bytes.
        {"the last bytes not reported", {{12, 6}}, true},
        // The last report is the one that counts.
        {"announced again", {{1000, 0}, {12, 12}}, true},
        {"announced, then no longer", {{12, 12}, {0, 12}}, true},
        {"a total that is no size", {{-1, 12}, {std::nan(""), 12}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyFolder(CacheFolder());
        host.ClearLines();
        const std::size_t index = host.RequestCount();
        Request("abc");
        ASSERT_EQ(host.RequestCount(), index + 1);
        for (const auto& [total, received] : c.reports) {
            host.ReportProgress(index, total, received);
        }
        host.CompleteRequest(index, 200, body);
        if (c.stored) {
            EXPECT_EQ(host.Lines().size(), 1u);
            EXPECT_EQ(PlayQueued().back(), Wide(CacheFile("abc")));
            EXPECT_TRUE(Bars().empty());
            EXPECT_EQ(ReadFile(CacheFile("abc")), body);
            continue;
        }
        const double announced = c.reports.back().first;
        const std::vector<std::string> lines = host.Lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1],
                  "Error: the download of the replay with id abc holds 12 bytes where the site "
                  "announced " +
                      std::to_string(static_cast<int>(announced)) + ": not stored");
        EXPECT_EQ(lines[2].rfind("Could not open the replay with id abc: interrupted at ", 0), 0u)
            << lines[2];
        EXPECT_TRUE(FilesInCache().empty());
        const std::size_t played = host.PlayedReplays().size();
        EXPECT_EQ(PlayQueued().size(), played);
        // The replay is free again: the next request downloads it.
        Request("abc");
        ASSERT_EQ(host.RequestCount(), index + 2);
        host.CompleteRequest(index + 1, 404, "");
    }
}

TEST_F(ReplayDownloadTest, DownloadThatCannotBeDeletedIsReported) {
    Request("abc");
    // A folder with something in it where the download should be: it cannot be removed.
    const fs::path target = tarnwick::PathFromWide(host.TargetPath(0));
    fs::remove(target);
    WriteFile(target / "blocker", "x");
    host.CompleteRequest(0, 404, "");
    const auto lines = host.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].rfind("Error while deleting bad file: ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("remove"), std::string::npos);
    EXPECT_EQ(lines[2], "Error: response code not 200: (was 404)");
    EXPECT_EQ(lines[3], "Could not open the replay with id abc: not found on the site (404)");
}

TEST_F(ReplayDownloadTest, DownloadThatCannotBeStoredIsReportedDeletedAndNotPlayed) {
    const std::string rightToLeftOverride = "\xE2\x80\xAE";
    for (const std::string& id : {std::string("abc"), rightToLeftOverride + "elif"}) {
        SCOPED_TRACE(tarnwick::PrintableText(id));
        EmptyFolder(CacheFolder());
        host.ClearLines();
        const std::size_t index = host.RequestCount();
        Request(id);
        // Something that is no file stands where the replay should go, after the cache test.
        WriteFile(CacheFile(id) / "blocker", "x");
        host.CompleteRequest(index, 200, "bytes");
        const auto lines = host.Lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1].rfind("Error while storing the downloaded replay: ", 0), 0u) << lines[1];
        EXPECT_EQ(lines[2], "Could not open the replay with id " + tarnwick::PrintableText(id) +
                                ": its file in the replay cache cannot be used: " +
                                tarnwick::PrintableText(CacheFile(id).u8string()));
        // The error names the cache file, whose name is the page's id: printable, as the id is.
        EXPECT_NE(lines[1].find(tarnwick::PrintableText(id) + ".replay"), std::string::npos);
        EXPECT_EQ(lines[1].find(rightToLeftOverride), std::string::npos);
        EXPECT_TRUE(PlayQueued().empty());
        // The folder, no download left.
        EXPECT_EQ(FilesInCache(), std::vector<fs::path>{fs::u8path(id + ".replay")});
    }
}

TEST_F(ReplayDownloadTest, OverlappingDownloadsShowABarEachAndPlayInCompletionOrder) {
    Request("first");
    Request("second");
    ASSERT_EQ(host.RequestCount(), 2u);
    host.ReportProgress(0, 10, 4);
    EXPECT_EQ(Bars(), (std::vector<std::string>{"first: 4 of 10 bytes", "second: 0 bytes"}));
    host.CompleteRequest(1, 200, "2");
    // The download that ended takes its own bar, and leaves the other's.
    EXPECT_EQ(Bars(), std::vector<std::string>{"first: 4 of 10 bytes"});
    host.CompleteRequest(0, 200, std::string(10, '1'));
    EXPECT_TRUE(Bars().empty());
    EXPECT_EQ(host.PlayedReplays(),
              (std::vector<std::wstring>{Wide(CacheFile("second")), Wide(CacheFile("first"))}));
}

TEST_F(ReplayDownloadTest, RequestForAReplayBeingDownloadedJoinsThatDownload) {
    Request("abc", "tok");
    Request(" abc\n", "another token");  // the same replay, from another message
    EXPECT_EQ(host.RequestCount(), 1u);
    EXPECT_EQ(Bars(), std::vector<std::string>{"abc: 0 bytes"});
    EXPECT_EQ(
        host.Lines(),
        (std::vector<std::string>{
            "Attempting to download the replay with id abc",
            "Replay with id abc is already being downloaded: this request joins that download"}));
    host.CompleteRequest(0, 200, "bytes");
    EXPECT_EQ(PlayQueued(), std::vector<std::wstring>{Wide(CacheFile("abc"))});

    // Once it has ended, the replay comes from the cache.
    Request("abc");
    EXPECT_EQ(host.RequestCount(), 1u);
    EXPECT_EQ(host.Lines().back(), kCachedLine);
}

TEST_F(ReplayDownloadTest, DownloadThatCannotStartLeavesTheReplayFreeForTheNextRequest) {
    WriteFile(CacheFolder(), "a file where the cache folder belongs");
    Request("abc");
    EXPECT_EQ(host.RequestCount(), 0u);
    fs::remove(CacheFolder());
    Request("abc");
    EXPECT_EQ(host.RequestCount(), 1u);
}

TEST_F(ReplayDownloadTest, DownloadsBeyondTheLimitAreRefusedUntilOneEnds) {
    const std::size_t limit = tarnwick::ReplayRequests::kMaxDownloads;
    for (std::size_t index = 0; index < limit; ++index) {
        Request("running" + std::to_string(index));
    }
    host.ClearLines();
    Request("late");
    Request("running0");  // joining takes no room
    EXPECT_EQ(host.RequestCount(), limit);
    EXPECT_EQ(Bars().size(), limit);
    EXPECT_EQ(host.Lines(),
              (std::vector<std::string>{
                  "Not downloading the replay with id late: " + std::to_string(limit) +
                      " downloads are running, the most at once",
                  "Replay with id running0 is already being downloaded: this request joins that "
                  "download"}));

    host.CompleteRequest(1, 404, "");  // an ending frees its room, whatever the status
    Request("late");
    ASSERT_EQ(host.RequestCount(), limit + 1);
    EXPECT_EQ(host.Request(limit).url, "https://tarnwick.com/dl/replay/late?token=tok");
}

// The host that refuses a download takes nothing: neither the replay's id nor its file stays.
TEST_F(ReplayDownloadTest, DownloadTheHostRefusesLeavesNoFileAndFreesTheReplay) {
    host.ThrowFrom("SendHttpRequest");
    EXPECT_THROW(Request("abc"), std::runtime_error);
    host.ThrowFrom("");
    EXPECT_TRUE(FilesInCache().empty());
    Request("abc");
    EXPECT_EQ(host.RequestCount(), 1u);
}

TEST_F(ReplayDownloadTest, CompletionThatRaisesStillFreesTheReplay) {
    struct Case {
        std::string operation;  // the host operation that raises in the completion
        int status;
    };
    const Case cases[] = {
        {"Execute", 200},  // stored, but its play cannot be posted
        {"Log", 404},      // the status line
    };
    for (const Case& c : cases) {
        // More replays than downloads may run at once: none of them stays counted.
        for (std::size_t n = 0; n <= tarnwick::ReplayRequests::kMaxDownloads; ++n) {
            const std::string id = c.operation + std::to_string(n);
            SCOPED_TRACE(id);
            const std::size_t index = host.RequestCount();
            Request(id);
            ASSERT_EQ(host.RequestCount(), index + 1);  // started: neither refused nor joined
            host.ThrowFrom(c.operation);
            EXPECT_THROW(host.CompleteRequest(index, c.status, "bytes"), std::runtime_error);
            host.ThrowFrom("");

            // Asked again, the replay is downloaded again or played from the cache.
            Request(id);
            EXPECT_EQ(host.CountLines("Replay with id " + id +
                                      " is already being downloaded: this request joins that "
                                      "download"),
                      0u);
            if (host.RequestCount() > index + 1) {
                host.CompleteRequest(index + 1, 404, "");
            }
        }
    }
}

const std::string kStalledAbc =
    "The download of the replay with id abc has made no progress for 60 s: it no longer counts, "
    "and the next request for the replay downloads it anew";
const std::string kJoinsAbc =
    "Replay with id abc is already being downloaded: this request joins that download";

TEST_F(ReplayDownloadTest, DownloadSilentForAMinuteStopsCountingAndItsLateEndIsDiscarded) {
    using std::chrono::seconds;
    Request("abc");
    host.ReportProgress(0, 1000, 100);
    clock.Advance(seconds(59));
    host.ReportProgress(0, 1000, 200);  // progress: the minute starts again
    clock.Advance(seconds(59));
    host.ReportProgress(0, 1000, 200);  // the same numbers again are no progress
    Request("abc");
    EXPECT_EQ(host.RequestCount(), 1u);
    EXPECT_EQ(host.Lines().back(), kJoinsAbc);

    clock.Advance(seconds(1));
    host.ClearLines();
    Request("abc");
    ASSERT_EQ(host.RequestCount(), 2u);
    EXPECT_EQ(host.Lines(), (std::vector<std::string>{
                                kStalledAbc, "Attempting to download the replay with id abc"}));
    EXPECT_EQ(Bars(), std::vector<std::string>{"abc: 0 bytes"});  // the new download's alone

    // The stalled download ends after all: what it brought is discarded, and the newer download
    // of the replay goes on, counted, with its overlay.
    const fs::path stalledFile = tarnwick::PathFromWide(host.TargetPath(0));
    host.ClearLines();
    host.CompleteRequest(0, 200, std::string(1000, 'r'));
    EXPECT_EQ(host.Lines(),
              std::vector<std::string>{"Discarded the download of the replay with id abc: it ended "
                                       "(status 200) after it had stopped counting"});
    EXPECT_FALSE(fs::exists(stalledFile));
    EXPECT_FALSE(fs::exists(CacheFile("abc")));
    EXPECT_TRUE(PlayQueued().empty());
    EXPECT_EQ(Bars(), std::vector<std::string>{"abc: 0 bytes"});
    Request("abc");
    EXPECT_EQ(host.RequestCount(), 2u);
    EXPECT_EQ(host.Lines().back(), kJoinsAbc);

    host.CompleteRequest(1, 200, "fresh");
    EXPECT_EQ(PlayQueued(), std::vector<std::wstring>{Wide(CacheFile("abc"))});
    EXPECT_EQ(ReadFile(CacheFile("abc")), "fresh");
}

TEST_F(ReplayDownloadTest, DownloadsTheHostNeverEndsRefuseNoneAfterAMinute) {
    const std::size_t limit = tarnwick::ReplayRequests::kMaxDownloads;
    for (std::size_t index = 0; index < limit; ++index) {
        Request("stalled" + std::to_string(index));
    }
    Request("late");
    EXPECT_EQ(host.RequestCount(), limit);  // refused
    clock.Advance(tarnwick::ReplayRequests::kStallLimit);
    host.ClearLines();
    Request("late");
    ASSERT_EQ(host.RequestCount(), limit + 1);
    const auto lines = host.Lines();
    ASSERT_EQ(lines.size(), limit + 1);
    for (std::size_t index = 0; index < limit; ++index) {
        EXPECT_NE(
            IndexOf(lines, "The download of the replay with id stalled" + std::to_string(index) +
                               " has made no progress for 60 s: it no longer counts, and "
                               "the next request for the replay downloads it anew"),
            std::string::npos);
    }
    EXPECT_EQ(lines.back(), "Attempting to download the replay with id late");
}

TEST_F(ReplayDownloadTest, StalledDownloadLeavesNoBarOnScreenAndOthersKeepIt) {
    Request("abc");
    host.ReportProgress(0, 1000, 250);
    EXPECT_EQ(Bars().size(), 1u);
    clock.Advance(std::chrono::seconds(59));
    EXPECT_EQ(Bars().size(), 1u);
    // Silent for the limit: the bar goes though no request came to drop the download, and the
    // player is told it stalled...
    clock.Advance(std::chrono::seconds(1));
    EXPECT_TRUE(Bars().empty());
    // ...which holds whatever it does later, with no other request coming to drop it: woken
    // up, it moves no bar, and when its transfer ends after all, what it brought is deleted,
    // never stored nor played.
    host.ReportProgress(0, 1000, 300);
    EXPECT_TRUE(Bars().empty());
    const fs::path stalledFile = tarnwick::PathFromWide(host.TargetPath(0));
    host.CompleteRequest(0, 200, std::string(1000, 'r'));
    EXPECT_EQ(host.Lines().back(),
              "Discarded the download of the replay with id abc: it ended "
              "(status 200) after it had stopped counting");
    EXPECT_FALSE(fs::exists(stalledFile));
    EXPECT_FALSE(fs::exists(CacheFile("abc")));
    EXPECT_TRUE(PlayQueued().empty());
    // The next request for it downloads it afresh.
    Request("running");
    host.ReportProgress(1, 1000, 100);
    Request("abc");
    EXPECT_EQ(host.RequestCount(), 3u);

    clock.Advance(tarnwick::ReplayRequests::kStallLimit);
    host.ReportProgress(1, 1000, 200);  // moving: it keeps counting, and its bar stays
    host.ReportProgress(2, 1000, 500);
    EXPECT_EQ(Bars(), (std::vector<std::string>{"running: 0.2 of 1.0 KB", "abc: 0.5 of 1.0 KB"}));
}

// The threads of a real host: progress on an HTTP thread while the server thread drops stalled
// downloads and starts new ones and the game thread draws. The thread sanitizer build judges it.
TEST_F(ReplayDownloadTest, ReportsOnAnHttpThreadWhileDownloadsAreDroppedAndDrawn) {
    Request("abc");
    std::thread http([this] {
        for (int received = 1; received <= 2000; ++received) {
            host.ReportProgress(0, 1e6, received);
        }
    });
    for (int round = 0; round < 50; ++round) {
        host.PumpGameThread();
        clock.Advance(tarnwick::ReplayRequests::kStallLimit / 10);
        Request("abc");
    }
    http.join();
    for (std::size_t index = 0; index < host.RequestCount(); ++index) {
        host.CompleteRequest(index, 404, "");
    }
    // However the race went, every download ended and the replay is free again.
    const std::size_t started = host.RequestCount();
    Request("abc");
    EXPECT_EQ(host.RequestCount(), started + 1);
}

TEST_F(ReplayDownloadTest, ReplayStoredWhileItsRequestTakesTheIdIsPlayedFromTheCache) {
    Request("abc");
    // The next request finds no replay in the cache; then, as it takes the id, the running
    // download of the replay ends and stores it.
    clock.OnNextReading([this] { host.CompleteRequest(0, 200, "bytes"); });
    host.ClearLines();
    Request("abc");
    EXPECT_EQ(host.RequestCount(), 1u);
    EXPECT_EQ(host.Lines(), std::vector<std::string>{kCachedLine});
    EXPECT_TRUE(Bars().empty());
    // The download's own play, and this request's.
    EXPECT_EQ(PlayQueued(), std::vector<std::wstring>(2, Wide(CacheFile("abc"))));
    // The id was given back: a replay that is gone again is downloaded anew.
    fs::remove(CacheFile("abc"));
    Request("abc");
    EXPECT_EQ(host.RequestCount(), 2u);
}

TEST_F(ReplayDownloadTest, OneMessageBringsTheGameWindowForwardOnce) {
    WriteFile(CacheFile("cached"), "bytes");
    std::size_t activations = 0;
    requests = NewRequests([&activations] { ++activations; });
    tarnwick::ReplayRequests::Message message(*requests);
    // The first request brings the window, even one that is refused.
    for (const std::string id : {"a/b", "cached", "downloaded", "downloaded", "other"}) {
        message.DownloadAndPlayReplay(id, "tok");
    }
    EXPECT_EQ(activations, 1u);
    EXPECT_EQ(host.RequestCount(), 2u);

    tarnwick::ReplayRequests::Message(*requests).DownloadAndPlayReplay("cached", "tok");
    EXPECT_EQ(activations, 2u);
}

TEST_F(ReplayDownloadTest, RepeatedIdsInOneMessageJoinItsFirstRequestForThem) {
    WriteFile(CacheFile("cached"), "bytes");
    {
        tarnwick::ReplayRequests::Message message(*requests);
        for (const std::string id : {"cached", "new", " cached\t", "new ", "cached", "new"}) {
            message.DownloadAndPlayReplay(id, "tok");
        }
    }
    EXPECT_EQ(host.Lines(), (std::vector<std::string>{
                                kCachedLine, "Attempting to download the replay with id new"}));
    EXPECT_EQ(host.RequestCount(), 1u);
    EXPECT_EQ(PlayQueued(), std::vector<std::wstring>{Wide(CacheFile("cached"))});

    // Another message asks anew: the cached replay plays again, the download is joined.
    host.ClearLines();
    tarnwick::ReplayRequests::Message message(*requests);
    message.DownloadAndPlayReplay("cached", "tok");
    message.DownloadAndPlayReplay("new", "tok");
    EXPECT_EQ(
        host.Lines(),
        (std::vector<std::string>{
            kCachedLine,
            "Replay with id new is already being downloaded: this request joins that download"}));
    EXPECT_EQ(host.RequestCount(), 1u);
    EXPECT_EQ(PlayQueued().size(), 2u);
}

TEST_F(ReplayDownloadTest, PartialDownloadsLeftByACrashAreRemovedBeforeTheFirstDownload) {
    const std::vector<fs::path> leftovers = {
        "0123456789abcdef.partial",  // this version's names
        "ffffffffffffffff.partial",
        "abc.replay.17.partial",  // earlier versions' names
        ".replay.0.partial",        fs::u8path("r\xC3\xA9.replay.18446744073709551615.partial"),
    };
    const std::vector<fs::path> others = {
        "abc.replay",
        "abc.replay.17.partial.replay",
        "notes.partial",
        "ABCDEF0123456789.partial",  // no twin of a name above where names ignore case
        "0123456789abcde.partial",
        "abc.replay.partial",
        "abc.replay.1x.partial",
        "abc.17.partial",
    };
    for (const auto& names : {leftovers, others}) {
        for (const fs::path& name : names) {
            WriteFile(CacheFolder() / name, "bytes");
        }
    }
    // Only files: anything else of such a name was made by someone else.
    std::vector<fs::path> expected = others;
    fs::create_directory(CacheFolder() / "fedcba9876543210.partial");
    expected.push_back("fedcba9876543210.partial");
#if !defined(_WIN32)  // MinGW's std::filesystem makes no symbolic links
    const fs::path target = "0123456789abcdef.partial";
    fs::create_symlink(target, CacheFolder() / "aaaaaaaaaaaaaaaa.partial");
    expected.push_back("aaaaaaaaaaaaaaaa.partial");
#endif

    host.ClearLines();
    Request("new");
    ASSERT_EQ(host.RequestCount(), 1u);
    // And the new download's own.
    expected.push_back(tarnwick::PathFromWide(host.TargetPath(0)).filename());
    std::vector<fs::path> present = FilesInCache();
    std::sort(expected.begin(), expected.end());
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, expected);
    EXPECT_EQ(host.Lines(),
              (std::vector<std::string>{"Removed 5 partial downloads left behind by an earlier run",
                                        "Attempting to download the replay with id new"}));

    host.CompleteRequest(0, 200, "new bytes");  // the new download's own file was not touched
    EXPECT_EQ(ReadFile(CacheFile("new")), "new bytes");
}

TEST_F(ReplayDownloadTest, DownloadsStillRunningInThisProcessAreNoLeftovers) {
    Request("running");
    const fs::path running = tarnwick::PathFromWide(host.TargetPath(0));
    WriteFile(running, "half");  // the host writes as the bytes arrive

    requests = NewRequests();  // the plugin is loaded again
    Request("other");
    ASSERT_EQ(host.RequestCount(), 2u);
    EXPECT_EQ(ReadFile(running), "half");
    host.CompleteRequest(0, 200, "all");
    EXPECT_EQ(ReadFile(CacheFile("running")), "all");
}

TEST_F(ReplayDownloadTest, TheLongestIdsThatNameAFileAreDownloaded) {
#if defined(_WIN32)
    // A file name holds 255 UTF-16 code units; the cache file adds ".replay" to the id. A
    // character of four UTF-8 bytes takes two units, one of two bytes one.
    const std::string longest[] = {
        Repeated("a", 248),
        Repeated("\xC3\xA9", 248),
        Repeated("\xF0\x9F\x98\x80", 124),
    };
#else
    // A file name holds 255 bytes; the cache file adds ".replay" to the id.
    const std::string longest[] = {
        Repeated("a", 248),
        Repeated("\xC3\xA9", 124),
    };
#endif
    for (const std::string& id : longest) {
        SCOPED_TRACE(id);
        const std::size_t index = host.RequestCount();
        Request(id);
        ASSERT_EQ(host.RequestCount(), index + 1);
        const fs::path target = tarnwick::PathFromWide(host.TargetPath(index));
        EXPECT_NE(target.extension(), ".replay");
        if (!DiskBelowHoldsName(id + ".replay")) {
            host.CompleteRequest(index, 404, "");
            continue;
        }
        host.CompleteRequest(index, 200, "long");
        EXPECT_EQ(PlayQueued().back(), Wide(CacheFile(id)));
        EXPECT_EQ(ReadFile(CacheFile(id)), "long");
    }
}

TEST_F(ReplayDownloadTest, IdsInConsoleLinesAreMadePrintable) {
    const std::string ids[] = {
        "plain-id",
        "next\xC2\x85line",  // a C1 control, NEL
        "\xE2\x80\xAE"
        "elif.exe",  // a right-to-left override
        "isolate\xE2\x81\xA6"
        "d",                    // a left-to-right isolate
        std::string(248, 'x'),  // longer than a console line shows
    };
    for (const std::string& id : ids) {
        SCOPED_TRACE(testing::PrintToString(id));
        host.ClearLines();
        Request(id);
        Request(id);
        const std::string printable = tarnwick::PrintableText(id);
        EXPECT_EQ(host.Lines(),
                  (std::vector<std::string>{
                      "Attempting to download the replay with id " + printable,
                      "Replay with id " + printable +
                          " is already being downloaded: this request joins that download"}));
        host.CompleteRequest(host.RequestCount() - 1, 404, "");
    }
}

TEST_F(ReplayDownloadTest, IdsAreTrimmedAndEncodedIntoOneCacheFileAndAddress) {
    struct Case {
        std::string id;
        std::string token;
        std::string url;
        std::string cacheName;
    };
    const Case cases[] = {
        {" \tabc\r\n", "tok", "https://tarnwick.com/dl/replay/abc?token=tok", "abc.replay"},
        {"abc", "tok", "https://tarnwick.com/dl/replay/abc?token=tok", "abc.replay"},
        {"e", "", "https://tarnwick.com/dl/replay/e?token=", "e.replay"},
        {"AZaz09-._~", "AZaz09-._~", "https://tarnwick.com/dl/replay/AZaz09-._~?token=AZaz09-._~",
         "AZaz09-._~.replay"},
        {"a b", "s3cret token~1", "https://tarnwick.com/dl/replay/a%20b?token=s3cret%20token~1",
         "a b.replay"},
        {"r\xC3\xA9play-\xC3\xBC", "&=?#+%",
         "https://tarnwick.com/dl/replay/r%C3%A9play-%C3%BC?token=%26%3D%3F%23%2B%25",
         "r\xC3\xA9play-\xC3\xBC.replay"},
        {"CONSOLE", "t", "https://tarnwick.com/dl/replay/CONSOLE?token=t", "CONSOLE.replay"},
        {"COM0.x", "t", "https://tarnwick.com/dl/replay/COM0.x?token=t", "COM0.x.replay"},
        // Dots that are no dot segment.
        {"...", "t", "https://tarnwick.com/dl/replay/...?token=t", "....replay"},
        {".x", "t", "https://tarnwick.com/dl/replay/.x?token=t", ".x.replay"},
        {"..x", "t", "https://tarnwick.com/dl/replay/..x?token=t", "..x.replay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::size_t index = host.RequestCount();
        Request(c.id, c.token);
        ASSERT_EQ(host.RequestCount(), index + 1);
        EXPECT_EQ(host.Request(index).url, c.url);
        host.CompleteRequest(index, 200, "bytes");
        // Named by the id's UTF-8 bytes, whatever the platform's own encoding of names.
        EXPECT_EQ(ReadFile(CacheFolder() / fs::u8path(c.cacheName)), "bytes");
        fs::remove(CacheFolder() / fs::u8path(c.cacheName));
    }
    EXPECT_TRUE(FilesInCache().empty());
}

TEST_F(ReplayDownloadTest, IdsThatCannotNameACacheFileStartNothing) {
    std::vector<std::string> refused = {
        "a/b",
        "a\\b",
        "c:x",
        "../up",
        std::string("a\0b", 3),
        "a\x01",
        "line\x1f",
        "del\x7f",
        "CON",
        "con",
        "Nul.txt",
        "prn",
        "AUX.replay",
        "COM1",
        "lpt9.x",
        "com5",
        "CON .x",
        "nul  ",
        "conin$",
        "CONOUT$.x",
        "COM\xC2\xB9",
        "lpt\xC2\xB3.x",
        // What no Windows file name holds.
        "a<b",
        "a>b",
        "say \"hi\"",
        "a|b",
        "a?b",
        "a*b",
        // Not UTF-8: no file name on every system, and no text for a reply.
        "\xFF\xFE",
        "caf\xC3",
    };
    // Dot segments, which an HTTP client takes out of the download address, and ids of nothing.
    refused.insert(refused.end(), {".", "..", " ..\n", "", " \t\r\n"});
#if defined(_WIN32)
    // One UTF-16 code unit more than a file name may have, with ".replay".
    refused.insert(refused.end(), {Repeated("a", 249), Repeated("\xC3\xA9", 249),
                                   Repeated("\xF0\x9F\x98\x80", 124) + "a"});
#endif
    TestWindow game(kGameTitle);
    for (const std::string& id : refused) {
        SCOPED_TRACE(testing::PrintToString(id));
        game.Minimize();
        Request(id);
        EXPECT_FALSE(game.IsMinimized());  // activation comes before the refusal
    }
    EXPECT_EQ(host.RequestCount(), 0u);
    // One line for each, which names it as the other console lines do.
    const auto lines = host.Lines();
    ASSERT_EQ(lines.size(), refused.size());
    for (std::size_t index = 0; index < refused.size(); ++index) {
        EXPECT_EQ(lines[index],
                  "Could not open the replay with id " +
                      tarnwick::PrintableText(tarnwick::TrimReplayId(refused[index])) +
                      ": not a valid replay id");
    }
    EXPECT_TRUE(PlayQueued().empty());
    EXPECT_FALSE(fs::exists(CacheFolder()));
}

// Each is told with its reason and answered like any other request; the console names the
// operation that failed and the system's reason.
TEST_F(ReplayDownloadTest, CacheThatCannotBeUsedIsToldWithTheOperationThatFailed) {
    const std::string cannotWrite =
        "the replay cache folder cannot be written: " + CacheFolder().u8string();
    const auto cannotUse = [this](const std::string& id) {
        return "its file in the replay cache cannot be used: " + CacheFile(id).u8string();
    };
    struct Case {
        std::string id;
        std::function<void()> prepare;
        std::string operation;
        std::string told;
    };
    const Case cases[] = {
#if !defined(_WIN32)  // MinGW's std::filesystem makes no symbolic links, and nothing else fails it
        {"loop",
         [this] {
             fs::create_directories(CacheFolder());
             fs::create_symlink(CacheFile("loop"), CacheFile("loop"));
         },
         "exists", cannotUse("loop")},
#endif
        {"folder", [this] { fs::create_directories(CacheFile("folder")); }, "file_size",
         cannotUse("folder")},
        {"blocked", [this] { WriteFile(host.DataFolderPath() / "tarnwick" / "dl", "a file"); },
         "create_directories", cannotWrite},
#if !defined(_WIN32)  // Windows answers a name too long with "not found": the id rules refuse it
        // One byte more than a file name may have, asked before the cache folder exists: it is
        // refused at once, not downloaded in full and then not stored.
        {std::string(249, 'a'), [] {}, "exists", "not a valid replay id"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        fs::remove_all(host.DataFolderPath() / "tarnwick" / "dl");
        c.prepare();
        host.ClearLines();
        Request(c.id);
        const std::vector<std::string> lines = host.Lines();
        ASSERT_EQ(lines.size(), 2u);
        const std::string id = tarnwick::PrintableText(c.id);
        EXPECT_EQ(lines[0].rfind("Could not use the replay cache for the replay with id " + id +
                                     ": filesystem error: ",
                                 0),
                  0u)
            << lines[0];
        EXPECT_NE(lines[0].find(c.operation), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "Could not open the replay with id " + id + ": " + c.told);
        EXPECT_EQ(host.RequestCount(), 0u);
    }
}

TEST_F(ReplayDownloadTest, GameWindowComesForwardOnlyWhenTheSettingIsOn) {
    WriteFile(CacheFile("cached"), "bytes");
    struct Case {
        std::string setting;
        std::string id;
        bool activated;
    };
    const Case cases[] = {
        {"1", "cached", true},
        {"1", "downloaded", true},
        {"0", "cached", false},
        {"0", "downloaded", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting + " " + c.id);
        host.SetCvar("tarnwick_replay_player_bring_to_frong", c.setting);
        TestWindow game(kGameTitle);
        game.Minimize();
        const TestWindow browser(L"Replays - Browser");  // where the request came from
        Request(c.id);
        EXPECT_EQ(game.IsForeground(), c.activated);
        EXPECT_EQ(game.IsMinimized(), !c.activated);
    }
}

TEST_F(ReplayDownloadTest, SiteSettingNamesTheDownloadHostAndNoLineCarriesTheToken) {
    host.SetCvar("tarnwick_replay_player_site", "localhost:8443");
    Request("abc", "s3cret");
    EXPECT_EQ(host.Request(0).url, "https://localhost:8443/dl/replay/abc?token=s3cret");
    host.CompleteRequest(0, 404, "");
    Request("abc", "s3cret");
    host.CompleteRequest(1, 200, "x");
    Request("abc", "s3cret");
    PlayQueued();
    const auto lines = host.Lines();
    EXPECT_FALSE(AnyLineContains(lines, "s3cret"));
    EXPECT_FALSE(AnyLineContains(lines, "https://"));
    EXPECT_FALSE(AnyLineContains(lines, "localhost"));
}

TEST_F(ReplayDownloadTest, UnloadingWhileADownloadRunsIsSafe) {
    Request("finished");
    host.CompleteRequest(0, 200, "done");  // its play action now waits on the game thread
    Request("running");
    ASSERT_EQ(host.PendingActions(), 1u);

    requests.reset();  // the plugin is unloaded
    EXPECT_EQ(host.DrawableCount(), 0u);

    // The host still holds the progress closure, the completion callback and the play action.
    host.ReportProgress(1, 4, 2);
    host.CompleteRequest(1, 200, "late");
    EXPECT_TRUE(PlayQueued().empty());
    EXPECT_EQ(ReadFile(CacheFile("running")), "late");  // the download may still finish
    EXPECT_EQ(ReadFile(CacheFile("finished")), "done");
}

}  // namespace
