#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TemporaryFolder.h"
#include "ostrel/HostBackend.h"
#include "pluginsdk.h"

// A host for long runs. It does what a game does for the plugin (a game thread drawing frames
// and playing replays, an HTTP client finishing downloads after a while with 200 or 404 at
// random) but keeps counts instead of records, so that its own memory stays flat and what grows
// is the plugin's. Installed as the pluginsdk backend for its lifetime; thread-safe.
class SoakHost : public standin::HostBackend {
public:
    struct Counts {
        std::size_t lines = 0;
        std::size_t clientsConnected = 0;
        std::size_t clientsDisconnected = 0;
        std::size_t downloads = 0;
        std::size_t stored = 0;
        std::size_t refused = 0;
        std::size_t plays = 0;
        std::size_t frames = 0;
        std::size_t pendingDownloads = 0;
    };

    explicit SoakHost(std::uint32_t seed);
    SoakHost(const SoakHost&) = delete;
    SoakHost& operator=(const SoakHost&) = delete;
    ~SoakHost() override;

    std::filesystem::path DataFolderPath() const { return dataFolder.Path(); }
    Counts Snapshot() const;
    // How often each kind of console line came: the routine lines of connections and requests
    // by their beginning, any other line (start and stop, errors) as it is; at most a hundred
    // kinds.
    std::map<std::string, std::size_t> LineKinds() const;
    // Ends the game thread and the HTTP client; downloads still waiting are dropped.
    void Stop();

    // HostBackend.
    void Log(const std::string& line) override;
    void RegisterCvar(const standin::CvarDefinition& definition) override;
    void BindCvar(const std::string& name, std::shared_ptr<bool> target) override;
    std::string GetCvarValue(const std::string& name) override;
    std::filesystem::path DataFolder() override;
    void Execute(std::function<void(GameWrapper*)> action) override;
    void PlayReplay(const std::wstring& path) override;
    void RegisterDrawable(std::function<void(CanvasWrapper)> drawable) override;
    void UnregisterDrawables() override;
    void SendHttpRequest(CurlRequest request, std::wstring targetPath,
                         std::function<void(int, std::wstring)> onDone) override;

private:
    struct Download {
        CurlRequest request;
        std::wstring targetPath;
        std::function<void(int, std::wstring)> onDone;
    };

    void RunGameThread();
    void RunHttpClient();
    void Finish(Download download, int status);

    TemporaryFolder dataFolder;
    GameWrapper facade;

    mutable std::mutex mutex;
    std::condition_variable changed;
    // Everything below is guarded by mutex.
    bool stopping = false;
    std::mt19937 random;
    Counts counts;
    std::map<std::string, std::size_t> lineKinds;
    std::map<std::string, std::string> cvars;
    std::deque<std::function<void(GameWrapper*)>> actions;
    std::vector<std::function<void(CanvasWrapper)>> drawables;
    // Downloads by the time they end.
    std::multimap<std::chrono::steady_clock::time_point, Download> downloads;

    // Started last, stopped first.
    std::thread gameThread;
    std::thread httpThread;
};
