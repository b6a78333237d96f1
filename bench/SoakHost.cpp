/*
 * Plays the game for the plugin with two threads of its own. The game thread runs queued actions
 * and drawables about every 16 ms; the HTTP thread sleeps until the earliest download is due,
 * writes its file and calls its callback. One mutex guards the shared state and is released around
 * every action, drawable and download callback, since these may call back into the host. Stop
 * joins both threads before it drops the work that is left.
 */
#include "SoakHost.h"

#include <array>
#include <fstream>
#include <string_view>
#include <utility>

#include "RecordingHost.h"
#include "widepath/WidePath.h"

namespace {

// Lines outside the routine kinds are stored whole, so without a cap varying text would make the
// map grow all through the run.
constexpr std::size_t kMostLineKinds = 100;
constexpr auto kFrameTime = std::chrono::milliseconds(16);
// How long a download takes, at random between these.
constexpr int kShortestDownloadMs = 20;
constexpr int kLongestDownloadMs = 500;
// Small, as every stored replay stays in the cache folder until the end.
constexpr std::size_t kReplayBytes = 256;

constexpr std::string_view kConnectedLine = "Local websocket server: Client connected";
// Log compares the whole line with this, spelling included.
constexpr std::string_view kDisconnectedLine = "Local websocket server: Client disonnected";
// The beginnings of what connections and requests write, routinely under this load; counted
// by kind, as most carry an id.
constexpr std::array<std::string_view, 7> kRoutineLines = {
    kConnectedLine,
    kDisconnectedLine,
    "Attempting to download the replay with id ",
    "Replay for this id already downloaded. Using cached file",
    "Replay with id ",
    "Not downloading the replay with id ",
    "Error: response code not 200: (was 404)",
};

// The routine beginning of the line, or the whole line.
std::string_view LineKind(const std::string& line) {
    for (const std::string_view routine : kRoutineLines) {
        if (line.compare(0, routine.size(), routine) == 0) {
            return routine;
        }
    }
    // The view points into the caller's string, so it must be copied before that string goes, as
    // Log does.
    return line;
}

}  // namespace

SoakHost::SoakHost(std::uint32_t seed) : random(seed) {
    // Installed before the threads start, so that the backend is in place by the time either runs.
    standin::SetHostBackend(this);
    gameThread = std::thread(&SoakHost::RunGameThread, this);
    httpThread = std::thread(&SoakHost::RunHttpClient, this);
}

SoakHost::~SoakHost() {
    // The threads may be inside plugin callbacks, so they are joined before the backend is taken
    // away.
    Stop();
    standin::SetHostBackend(nullptr);
}

void SoakHost::Stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex: otherwise a thread that had just checked it and was about to sleep
        // could miss the notification.
        stopping = true;
    }
    changed.notify_all();
    // The joinable checks let Stop be called by hand and then again by the destructor.
    if (gameThread.joinable()) {
        gameThread.join();
    }
    if (httpThread.joinable()) {
        httpThread.join();
    }
    // Destroyed after the lock is released: they hold the plugin's callbacks.
    std::multimap<std::chrono::steady_clock::time_point, Download> dropped;
    std::deque<std::function<void(GameWrapper*)>> unplayed;
    const std::lock_guard<std::mutex> lock(mutex);
    dropped.swap(downloads);
    unplayed.swap(actions);
}

SoakHost::Counts SoakHost::Snapshot() const {
    const std::lock_guard<std::mutex> lock(mutex);
    Counts snapshot = counts;
    // A download inside Finish has left the map but may not be counted as stored or refused yet.
    // With 10 downloads, 6 stored, 2 refused and 1 pending, the tenth is being finished.
    snapshot.pendingDownloads = downloads.size();
    return snapshot;
}

std::map<std::string, std::size_t> SoakHost::LineKinds() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return lineKinds;
}

void SoakHost::RunGameThread() {
    std::unique_lock<std::mutex> lock(mutex);
    // False after 16 ms without a stop, which starts a frame. A notification for a new download
    // only makes it check stopping again. The frame's own work comes on top of the 16 ms.
    while (!changed.wait_for(lock, kFrameTime, [this] { return stopping; })) {
        std::deque<std::function<void(GameWrapper*)>> queued;
        queued.swap(actions);
        // A copy, so that the drawables run unlocked and outlast an UnregisterDrawables made
        // meanwhile; one may therefore still run once after being unregistered.
        const std::vector<std::function<void(CanvasWrapper)>> frameDrawables = drawables;
        ++counts.frames;
        lock.unlock();
        for (auto& action : queued) {
            action(&facade);
        }
        RecordingCanvas canvas({1920, 1080});
        for (const auto& drawable : frameDrawables) {
            drawable(CanvasWrapper(&canvas));
        }
        lock.lock();
    }
}

void SoakHost::RunHttpClient() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        if (downloads.empty()) {
            changed.wait(lock, [this] { return stopping || !downloads.empty(); });
            continue;
        }
        const auto due = downloads.begin()->first;
        // A download added meanwhile may end sooner: look again when anything changes.
        if (changed.wait_until(lock, due) == std::cv_status::no_timeout) {
            continue;
        }
        // The first entry is looked up again after the wait. If an earlier one slipped in, its
        // time has passed as well, so it is right to finish it.
        Download download = std::move(downloads.begin()->second);
        downloads.erase(downloads.begin());
        // Drawn while the lock is held, as SendHttpRequest uses the same generator from other
        // threads.
        const int status = std::bernoulli_distribution(0.5)(random) ? 200 : 404;
        lock.unlock();
        Finish(std::move(download), status);
        lock.lock();
    }
}

void SoakHost::Finish(Download download, int status) {
    const double total = static_cast<double>(kReplayBytes);
    if (download.request.onProgress) {
        // Reports 128 of 256 bytes, then all 256, so that the plugin sees a halfway state and a
        // finished one.
        download.request.onProgress(total, total / 2, 0, 0);
        download.request.onProgress(total, total, 0, 0);
    }
    {
        // As a host does: the body is written whatever the status.
        std::ofstream file(tarnwick::PathFromWide(download.targetPath), std::ios::binary);
        // The stream closes at the end of this block, so the file is complete before onDone can
        // open it.
        file << std::string(kReplayBytes, 'r');
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ++(status == 200 ? counts.stored : counts.refused);
    }
    // Called without the lock, since the callback may log or queue an action, and both take the
    // mutex.
    download.onDone(status, download.targetPath);
}

void SoakHost::Log(const std::string& line) {
    const std::lock_guard<std::mutex> lock(mutex);
    ++counts.lines;
    counts.clientsConnected += line == kConnectedLine;
    counts.clientsDisconnected += line == kDisconnectedLine;
    const std::string kind(LineKind(line));
    if (const auto known = lineKinds.find(kind); known != lineKinds.end()) {
        ++known->second;
    } else if (lineKinds.size() < kMostLineKinds) {
        // Once 100 kinds are known a new one is not recorded, though the line still counts in
        // counts.lines.
        lineKinds.emplace(kind, 1);
    }
}

void SoakHost::RegisterCvar(const standin::CvarDefinition& definition) {
    const std::lock_guard<std::mutex> lock(mutex);
    cvars.try_emplace(definition.name, definition.defaultValue);
}

void SoakHost::BindCvar(const std::string& name, std::shared_ptr<bool> target) {
    const std::lock_guard<std::mutex> lock(mutex);
    // at throws std::out_of_range for a name that was not registered, so RegisterCvar has to come
    // first.
    standin::StoreBoundBool(*target, cvars.at(name));
}

std::string SoakHost::GetCvarValue(const std::string& name) {
    const std::lock_guard<std::mutex> lock(mutex);
    return cvars.at(name);
}

std::filesystem::path SoakHost::DataFolder() { return dataFolder.Path(); }

void SoakHost::Execute(std::function<void(GameWrapper*)> action) {
    const std::lock_guard<std::mutex> lock(mutex);
    actions.push_back(std::move(action));
}

void SoakHost::PlayReplay(const std::wstring&) {
    const std::lock_guard<std::mutex> lock(mutex);
    ++counts.plays;
}

void SoakHost::RegisterDrawable(std::function<void(CanvasWrapper)> drawable) {
    const std::lock_guard<std::mutex> lock(mutex);
    drawables.push_back(std::move(drawable));
}

void SoakHost::UnregisterDrawables() {
    std::vector<std::function<void(CanvasWrapper)>> dropped;
    const std::lock_guard<std::mutex> lock(mutex);
    dropped.swap(drawables);
}

void SoakHost::SendHttpRequest(CurlRequest request, std::wstring targetPath,
                               std::function<void(int, std::wstring)> onDone) {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto delay = std::chrono::milliseconds(
            std::uniform_int_distribution<int>(kShortestDownloadMs, kLongestDownloadMs)(random));
        ++counts.downloads;
        // Sorted by end time, not by sending: one sent at 0 ms with a delay of 400 ends after one
        // sent at 100 ms with a delay of 50, which is due at 150.
        downloads.emplace(std::chrono::steady_clock::now() + delay,
                          Download{std::move(request), std::move(targetPath), std::move(onDone)});
    }
    // The HTTP thread may be asleep until a later download's end, or without a time limit when
    // there was none.
    changed.notify_all();
}
