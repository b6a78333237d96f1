#include "replay/cache/CacheUpkeep.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "log/Log.h"
#include "log/PrintableText.h"
#include "replay/common/ByteSizes.h"

namespace tarnwick {

namespace fs = std::filesystem;

// What the owner and the worker share. Everything but stopping is guarded by mutex: the game
// thread looks and asks, HTTP threads tell of stored downloads, the worker does the jobs and
// writes the results.
struct CacheUpkeep::Jobs {
    Jobs(fs::path cacheFolder, Rules cacheRules)
        : folder(std::move(cacheFolder)), rules(std::move(cacheRules)) {}

    // Under mutex: hands a job to the worker, starting it first if need be. Returns with the
    // lock let go.
    void WakeWorker(std::unique_lock<std::mutex>& lock, std::thread& workerThread,
                    const std::shared_ptr<Jobs>& self);
    // The worker's loop; it keeps the jobs alive.
    static void Work(const std::shared_ptr<Jobs>& self);
    // Lists the folder for the panel, after trimming it to its limit when replays were just
    // stored: one walk of the folder for both.
    void List(const std::vector<std::string>& storedNow);
    // Whether the folder was emptied to the end.
    bool Empty();
    void Remove(const std::string& id);
    void Trim(const std::vector<std::string>& storedNow, std::vector<CachedReplay>& replays);
    // One console line, which the panel shows too. Answer says what became of the player's
    // wish, which then is over: the panel takes the next one as soon as it shows this.
    void Say(std::string line) { Publish(std::move(line), false); }
    void Answer(std::string line) { Publish(std::move(line), true); }
    void Publish(std::string line, bool wishDone);
    bool Stopping() const { return stopping.load(std::memory_order_relaxed); }
    // Whether a download stored the replay since the worker took its jobs: the next trim keeps
    // it, and so must this one.
    bool StoredSince(const std::string& id) {
        const std::lock_guard<std::mutex> lock(mutex);
        return std::find(justStored.begin(), justStored.end(), id) != justStored.end();
    }

    const fs::path folder;
    const Rules rules;
    std::mutex mutex;
    std::condition_variable wake;
    // Set once by the destructor; read by the walks after every file, without the lock.
    std::atomic<bool> stopping{false};
    bool listWanted = false;
    // The worker lists the folder now: a listing that is old asks for no other meanwhile.
    bool listingNow = false;
    bool clearWanted = false;
    std::optional<std::string> deleteWanted;
    // Replays stored since the last trim, which it keeps; at most kMostJustStored.
    std::vector<std::string> justStored;
    bool busy = false;
    // A listing was published since the last wish was done.
    bool listedSinceWish = true;
    // The worker has left its loop.
    bool ended = false;
    // A listing failed: said once, until one succeeds again.
    bool listFailing = false;
    // The worker could not be started: said once, and nothing more is asked of it.
    bool workerFailed = false;
    std::shared_ptr<const CacheListing> listing;
    // The listing before it, which a frame may still be showing.
    std::shared_ptr<const CacheListing> replaced;
    // Listings the panel showed for longer and let go of, for the worker to free; one or two,
    // as the panel lets go of each at most once and the worker frees them at every job.
    std::vector<std::shared_ptr<const CacheListing>> letGo;
    std::chrono::steady_clock::time_point listedAt;
    std::shared_ptr<const std::string> outcome;
};

CacheUpkeep::CacheUpkeep(fs::path cacheFolder, Rules cacheRules)
    : jobs(std::make_shared<Jobs>(std::move(cacheFolder), std::move(cacheRules))) {}

CacheUpkeep::~CacheUpkeep() {
    std::unique_lock<std::mutex> lock(jobs->mutex);
    jobs->stopping = true;
    jobs->wake.notify_all();
    if (!worker.joinable()) {
        return;
    }
    if (jobs->wake.wait_for(lock, kStopWait, [this] { return jobs->ended; })) {
        lock.unlock();
        worker.join();
    } else {
        // The library stays in the process once loaded, so the worker's code does too, and it
        // holds the jobs it still reads.
        worker.detach();
    }
}

const fs::path& CacheUpkeep::Folder() const { return jobs->folder; }

CacheUpkeep::View CacheUpkeep::Look() {
    std::unique_lock<std::mutex> lock(jobs->mutex);
    // Copied before the worker is woken: waking it lets go of the lock.
    View view{jobs->listing, jobs->busy, jobs->outcome, !jobs->busy && jobs->listedSinceWish};
    const bool old =
        !jobs->listing || std::chrono::steady_clock::now() - jobs->listedAt >= kRelistAfter;
    if (old && !jobs->listWanted && !jobs->listingNow && !jobs->busy) {
        jobs->listWanted = true;
        jobs->WakeWorker(lock, worker, jobs);
    }
    return view;
}

void CacheUpkeep::LetGo(std::shared_ptr<const CacheListing> listing) {
    const std::lock_guard<std::mutex> lock(jobs->mutex);
    jobs->letGo.push_back(std::move(listing));
}

void CacheUpkeep::Stored(const std::string& id) {
    std::unique_lock<std::mutex> lock(jobs->mutex);
    std::vector<std::string>& stored = jobs->justStored;
    stored.erase(std::remove(stored.begin(), stored.end(), id), stored.end());
    if (stored.size() == kMostJustStored) {
        stored.erase(stored.begin());
    }
    stored.push_back(id);
    jobs->WakeWorker(lock, worker, jobs);
}

void CacheUpkeep::Clear() {
    std::unique_lock<std::mutex> lock(jobs->mutex);
    if (jobs->busy) {
        return;
    }
    jobs->clearWanted = true;
    jobs->busy = true;
    jobs->WakeWorker(lock, worker, jobs);
}

bool CacheUpkeep::Delete(const std::string& id) {
    std::unique_lock<std::mutex> lock(jobs->mutex);
    if (jobs->busy) {
        return false;
    }
    jobs->deleteWanted = id;
    jobs->busy = true;
    jobs->WakeWorker(lock, worker, jobs);
    return true;
}

void CacheUpkeep::Jobs::WakeWorker(std::unique_lock<std::mutex>& lock, std::thread& workerThread,
                                   const std::shared_ptr<Jobs>& self) {
    if (!workerThread.joinable() && !workerFailed) {
        try {
            workerThread = std::thread(&Jobs::Work, self);
        } catch (const std::system_error& error) {
            workerFailed = true;
            busy = false;
            lock.unlock();
            WriteLog("Could not start looking after the replay cache: {}", error.what());
            return;
        }
    }
    lock.unlock();
    wake.notify_one();
}

void CacheUpkeep::Jobs::Work(const std::shared_ptr<Jobs>& self) {
    Jobs& jobs = *self;
    std::unique_lock<std::mutex> lock(jobs.mutex);
    while (true) {
        jobs.wake.wait(lock, [&] {
            return jobs.Stopping() || jobs.listWanted || jobs.clearWanted || jobs.deleteWanted ||
                   !jobs.justStored.empty();
        });
        if (jobs.Stopping()) {
            break;
        }
        const bool empty = std::exchange(jobs.clearWanted, false);
        const std::optional<std::string> removed = std::exchange(jobs.deleteWanted, std::nullopt);
        const std::vector<std::string> stored = std::exchange(jobs.justStored, {});
        std::vector<std::shared_ptr<const CacheListing>> shownLonger =
            std::exchange(jobs.letGo, {});
        jobs.listWanted = false;
        jobs.listingNow = true;
        lock.unlock();
        shownLonger.clear();
        // A clearing stopped by the unload is followed by nothing more: nobody looks any more.
        bool listAfter = true;
        if (empty) {
            listAfter = jobs.Empty();
        }
        if (removed) {
            jobs.Remove(*removed);
        }
        if (listAfter) {
            jobs.List(stored);
        }
        // The wishes were answered as they ended (Answer), so that the panel takes the next
        // one while the folder is listed.
        lock.lock();
        jobs.listingNow = false;
    }
    jobs.ended = true;
    lock.unlock();
    jobs.wake.notify_all();
}

void CacheUpkeep::Jobs::List(const std::vector<std::string>& storedNow) {
    try {
        std::optional<std::vector<CachedReplay>> replays =
            ListCache(folder, [this] { return Stopping(); });
        if (!replays) {
            return;
        }
        if (!storedNow.empty()) {
            Trim(storedNow, *replays);
        }
        auto listed = std::make_shared<const CacheListing>(MakeCacheListing(std::move(*replays)));
        // The listing before the one replaced goes here, off the lock and off the game
        // thread: a frame copies the listing it shows, and the one a frame may still hold is
        // the one replaced, never that one (the panel hands older ones back through LetGo).
        // Freeing thousands of rows would hold up a frame.
        std::shared_ptr<const CacheListing> stale;
        const std::lock_guard<std::mutex> lock(mutex);
        stale = std::exchange(replaced, std::exchange(listing, std::move(listed)));
        listedAt = std::chrono::steady_clock::now();
        listedSinceWish = true;
        listFailing = false;
    } catch (const std::exception& error) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // Looked at again a few seconds on, as if listed: a folder that cannot be read
            // would otherwise be tried every frame.
            listedAt = std::chrono::steady_clock::now();
            if (std::exchange(listFailing, true)) {
                return;
            }
        }
        WriteLog("Could not count the cached replays: {}", PrintableErrorText(error.what()));
    }
}

void CacheUpkeep::Jobs::Publish(std::string line, bool wishDone) {
    WriteLogLine(line);
    auto said = std::make_shared<const std::string>(std::move(line));
    const std::lock_guard<std::mutex> lock(mutex);
    outcome = std::move(said);
    busy = busy && !wishDone;
    listedSinceWish = listedSinceWish && !wishDone;
}

bool CacheUpkeep::Jobs::Empty() {
    CacheClearing cleared;
    try {
        // The game waits for the worker when it unloads the plugin: the rest of the files can
        // go another time.
        cleared = ClearCache(folder, [this] { return Stopping(); });
    } catch (const std::exception& error) {
        Answer(
            fmt::format("Could not clear the replay cache: {}", PrintableErrorText(error.what())));
        return true;
    }
    if (cleared.stopped) {
        WriteLog("Stopped clearing the replay cache as the plugin unloads: removed {} replays ({})",
                 cleared.removed, ReadableSize(cleared.removedBytes));
        return false;
    }
    if (cleared.kept == 0) {
        Answer(fmt::format("Cleared the replay cache: removed {} replays ({})", cleared.removed,
                           ReadableSize(cleared.removedBytes)));
        return true;
    }
    Answer(fmt::format(
        "Cleared the replay cache: removed {} replays ({}), kept {} that could not be removed "
        "(the game may have them open): {}",
        cleared.removed, ReadableSize(cleared.removedBytes), cleared.kept,
        PrintableErrorText(cleared.firstFailure)));
    return true;
}

void CacheUpkeep::Jobs::Remove(const std::string& id) {
    const std::string shown = PrintableText(id);
    // The download stores its replay by renaming onto this name, maybe just as it is removed.
    if (rules.isDownloading(id)) {
        Answer(fmt::format("Not deleting the replay with id {}: it is being downloaded", shown));
        return;
    }
    ReplayRemoval removal;
    try {
        removal = RemoveCachedReplay(folder, id);
    } catch (const std::exception& error) {
        Answer(fmt::format("Could not delete the replay with id {}: {}", shown,
                           PrintableErrorText(error.what())));
        return;
    }
    switch (removal.result) {
        case ReplayRemoval::Result::kRemoved:
            Answer(fmt::format("Deleted the replay with id {} from the replay cache ({})", shown,
                               ReadableSize(removal.bytes)));
            return;
        case ReplayRemoval::Result::kGone:
            Answer(
                fmt::format("Not deleting the replay with id {}: it is no longer in the replay "
                            "cache",
                            shown));
            return;
        case ReplayRemoval::Result::kFailed:
            Answer(fmt::format(
                "Could not delete the replay with id {} (the game may have it open): {}", shown,
                PrintableErrorText(removal.failure)));
            return;
    }
}

namespace {

// The ids of removed replays as one console line names them: a few, then how many more.
std::string NamesOf(const std::vector<std::string>& ids) {
    constexpr std::size_t kMostNamed = 10;
    std::string names;
    for (std::size_t at = 0; at < ids.size() && at < kMostNamed; ++at) {
        names += (at == 0 ? "" : ", ") + PrintableText(ids[at]);
    }
    if (ids.size() > kMostNamed) {
        names += fmt::format(" and {} more", ids.size() - kMostNamed);
    }
    return names;
}

}  // namespace

void CacheUpkeep::Jobs::Trim(const std::vector<std::string>& storedNow,
                             std::vector<CachedReplay>& replays) {
    const std::uintmax_t most = rules.limitBytes();
    if (most == 0) {
        return;
    }
    const CacheTrimming trimming = TrimCache(
        folder, replays, most,
        [&](const std::string& id) {
            return std::find(storedNow.begin(), storedNow.end(), id) != storedNow.end() ||
                   StoredSince(id) || rules.isDownloading(id);
        },
        [this] { return Stopping(); });
    const std::string limitText = ReadableSize(most);
    const std::string keptText =
        fmt::format("kept {} that could not be removed (the game may have them open): {}",
                    trimming.kept, PrintableErrorText(trimming.firstFailure));
    std::string line;
    if (!trimming.removedIds.empty()) {
        const std::size_t removed = trimming.removedIds.size();
        line = fmt::format(
            "Removed {} ({}) from the replay cache to keep it under its limit of {}: {}",
            removed == 1 ? std::string("the oldest replay")
                         : fmt::format("the {} oldest replays", removed),
            ReadableSize(trimming.removedBytes), limitText, NamesOf(trimming.removedIds));
        if (trimming.kept > 0) {
            line += "; " + keptText;
        }
    } else if (trimming.kept > 0) {
        line = fmt::format("Could not keep the replay cache under its limit of {}: {}", limitText,
                           keptText);
    } else {
        return;
    }
    Say(std::move(line));
}

}  // namespace tarnwick
