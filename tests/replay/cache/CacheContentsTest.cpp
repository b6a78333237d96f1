#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "ReplayFiles.h"
#include "TemporaryFolder.h"
#include "replay/cache/CacheContents.h"

namespace {

namespace fs = std::filesystem;

void WriteReplays(const fs::path& folder, int count) {
    for (int i = 0; i < count; ++i) {
        std::ofstream(folder / (std::to_string(i) + ".replay")) << "replay";
    }
}

// The unload stops both walks between two files, however many the folder holds.
TEST(CacheContentsTest, WalksStopWhenAskedAndSaySo) {
    struct Case {
        const char* name;
        int stopAtAsk;  // the first answer that says stop; 0 for none
        bool stopped;
        std::size_t removed;
    };
    // Five replays: the clearing asks once for each as it lists them, then once before each
    // removal.
    const Case clearings[] = {
        {"while listing", 3, true, 0},
        {"between removals", 8, true, 2},
        {"never", 0, false, 5},
    };
    for (const Case& c : clearings) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        WriteReplays(folder.Path(), 5);
        int asked = 0;
        const tarnwick::CacheClearing clearing = tarnwick::ClearCache(folder.Path(), [&] {
            return ++asked == c.stopAtAsk || (c.stopAtAsk && asked > c.stopAtAsk);
        });
        EXPECT_EQ(clearing.stopped, c.stopped);
        EXPECT_EQ(clearing.removed, c.removed);
        if (c.stopped) {
            EXPECT_EQ(asked, c.stopAtAsk);
        }
        const auto left = tarnwick::ListCache(folder.Path(), [] { return false; });
        ASSERT_TRUE(left.has_value());
        EXPECT_EQ(left->size(), 5 - c.removed);
    }

    TemporaryFolder folder;
    WriteReplays(folder.Path(), 5);
    int asked = 0;
    EXPECT_FALSE(tarnwick::ListCache(folder.Path(), [&asked] { return ++asked == 2; }));
    EXPECT_EQ(asked, 2);
}

// A download's end stores its replay under the write lock on the host's HTTP thread: a clearing
// holds it for one removal at a time, never for the folder, and what is stored meanwhile stays,
// a new name or a name it listed.
TEST(CacheContentsTest, ReplaysStoredWhileClearingStayAndNeverWaitForTheWholeClearing) {
    TemporaryFolder folder;
    WriteReplays(folder.Path(), 3);
    const fs::path relisted = folder.Path() / "1.replay";
    int asked = 0;
    std::vector<bool> lockFree;
    const tarnwick::CacheClearing clearing = tarnwick::ClearCache(folder.Path(), [&] {
        // Another thread, as the HTTP thread is: a store takes the lock between two removals.
        lockFree.push_back(std::async(std::launch::async, [] {
                               std::unique_lock<std::mutex> store(tarnwick::CacheWriteMutex(),
                                                                  std::try_to_lock);
                               return store.owns_lock();
                           }).get());
        if (++asked == 4) {  // listed all three, before the first removal
            const std::lock_guard<std::mutex> store(tarnwick::CacheWriteMutex());
            std::ofstream(folder.Path() / "new.replay") << "stored";
            std::ofstream(folder.Path() / "stored.partial") << "stored again, longer";
            fs::rename(folder.Path() / "stored.partial", relisted);
        }
        return false;
    });
    EXPECT_EQ(std::count(lockFree.begin(), lockFree.end(), false), 0);
    EXPECT_FALSE(clearing.stopped);
    EXPECT_EQ(clearing.removed, 2u);
    EXPECT_TRUE(fs::exists(folder.Path() / "new.replay"));
    EXPECT_TRUE(fs::exists(relisted));
    EXPECT_FALSE(fs::exists(folder.Path() / "0.replay"));
}

// A download ends on the host's HTTP thread whenever it does, and a big folder takes a while to
// list: the replays it stores while the clearing lists stay, whether the listing sees them or not,
// and so does one it stores over a name that is listed or still to be.
TEST(CacheContentsTest, ReplaysStoredWhileTheFolderIsListedStay) {
    constexpr int kCached = 5000;
    constexpr int kStored = 20;
    TemporaryFolder folder;
    WriteReplays(folder.Path(), kCached);
    const auto partial = [&folder](int i) {
        return folder.Path() / (std::to_string(i) + ".partial");
    };
    for (int i = 0; i <= kStored; ++i) {  // downloads running as the user clicks "Clear"
        std::ofstream(partial(i)) << "stored while listing";
    }
    int asked = 0;
    const tarnwick::CacheClearing clearing = tarnwick::ClearCache(folder.Path(), [&] {
        if (++asked == 1) {  // one replay listed, the rest of the folder still to read
            const std::lock_guard<std::mutex> store(tarnwick::CacheWriteMutex());
            for (int i = 0; i < kStored; ++i) {
                fs::rename(partial(i), folder.Path() / ("stored" + std::to_string(i) + ".replay"));
            }
            for (const int listed : {0, kCached - 1}) {
                fs::rename(partial(kStored), folder.Path() / (std::to_string(listed) + ".replay"));
                std::ofstream(partial(kStored)) << "stored while listing";
            }
        }
        return false;
    });
    EXPECT_FALSE(clearing.stopped);
    EXPECT_EQ(clearing.kept, 0u);
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.Path())) {
        if (entry.path().extension() == ".replay") {
            left.push_back(entry.path().filename().string());
        }
    }
    std::sort(left.begin(), left.end());
    std::vector<std::string> stored{"0.replay", std::to_string(kCached - 1) + ".replay"};
    for (int i = 0; i < kStored; ++i) {
        stored.push_back("stored" + std::to_string(i) + ".replay");
    }
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(left, stored);
    EXPECT_EQ(clearing.removed, static_cast<std::size_t>(kCached - 2));
    EXPECT_EQ(clearing.removedBytes, static_cast<std::uintmax_t>(kCached - 2) * 6);
}

// After a stored download the oldest replays go until the cache is under its limit: never one
// the caller keeps (the replay just stored, one downloading), never a file that is not a
// replay, and never one stored anew since the cache was listed.
TEST(CacheContentsTest, TrimmingRemovesTheOldestUntilTheCacheIsUnderItsLimit) {
    struct Case {
        const char* name;
        std::uintmax_t limit;
        std::vector<std::string> kept;
        // Runs when the trim asks whether to keep the oldest replay: something the folder
        // meets meanwhile.
        std::function<void(const fs::path& folder)> meanwhile;
        std::vector<std::string> removed;
    };
    // Oldest first: three replays of 600 bytes, then one of 300 just stored; 2,100 bytes.
    const std::vector<std::string> ids = {"a", "b", "c", "new"};
    const auto restoreB = [](const fs::path& folder) {
        WriteFile(folder / "b.fresh", 600);
        fs::rename(folder / "b.fresh", folder / "b.replay");
    };
    const Case cases[] = {
        {"under the limit", 2100, {"new"}, nullptr, {}},
        {"the oldest first, until under", 1000, {"new"}, nullptr, {"a", "b"}},
        {"kept ones are passed over", 1000, {"a", "new"}, nullptr, {"b", "c"}},
        {"a limit below the kept replay keeps it alone", 100, {"new"}, nullptr, {"a", "b", "c"}},
        {"a replay stored anew meanwhile stays", 1000, {"new"}, restoreB, {"a", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        WriteReplaysInOrder(folder.Path(), {"a", "b", "c"}, 600);
        WriteReplaysInOrder(folder.Path(), {"new"}, 300);
        WriteFile(folder.Path() / "notes.txt", 5000);
        WriteFile(folder.Path() / "0123456789abcdef.partial", 5000);
        bool met = false;
        std::vector<tarnwick::CachedReplay> listed =
            *tarnwick::ListCache(folder.Path(), [] { return false; });
        // Newest first, as the panel lists them: replays that stay stand before those removed.
        std::sort(listed.begin(), listed.end(),
                  [](const tarnwick::CachedReplay& a, const tarnwick::CachedReplay& b) {
                      return a.storedAt > b.storedAt;
                  });
        const tarnwick::CacheTrimming trimming = tarnwick::TrimCache(
            folder.Path(), listed, c.limit,
            [&](const std::string& id) {
                if (c.meanwhile && !std::exchange(met, true)) {
                    c.meanwhile(folder.Path());
                }
                return std::find(c.kept.begin(), c.kept.end(), id) != c.kept.end();
            },
            [] { return false; });
        EXPECT_EQ(trimming.removedIds, c.removed);
        EXPECT_EQ(trimming.removedBytes, 600 * c.removed.size());
        EXPECT_EQ(trimming.kept, 0u);
        for (const std::string& id : ids) {
            const bool removed =
                std::find(c.removed.begin(), c.removed.end(), id) != c.removed.end();
            EXPECT_EQ(fs::exists(folder.Path() / (id + ".replay")), !removed) << id;
        }
        EXPECT_TRUE(fs::exists(folder.Path() / "notes.txt"));
        EXPECT_TRUE(fs::exists(folder.Path() / "0123456789abcdef.partial"));
        // The listing is left as the folder is, names and all, but for a replay stored anew
        // meanwhile.
        std::vector<std::string> left;
        for (const std::string& id : ids) {
            if (std::find(c.removed.begin(), c.removed.end(), id) == c.removed.end()) {
                left.push_back(id);
            }
        }
        std::vector<std::string> listedIds;
        for (const tarnwick::CachedReplay& replay : listed) {
            listedIds.push_back(replay.id);
        }
        std::sort(left.begin(), left.end());
        std::sort(listedIds.begin(), listedIds.end());
        EXPECT_EQ(listedIds, left);
    }
}

}  // namespace
