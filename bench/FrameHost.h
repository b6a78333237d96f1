#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TemporaryFolder.h"
#include "ostrel/HostBackend.h"
#include "pluginsdk.h"

// A host whose own work costs next to nothing, so that what a frame costs is the plugin's: the
// canvas draws nothing, the console only counts, the HTTP client keeps the requests for the
// benchmark to report on. The thread that calls Frame is the game thread. Installed as the
// pluginsdk backend for its lifetime; thread-safe.
class FrameHost : public standin::HostBackend {
public:
    using Clock = std::chrono::steady_clock;

    struct Request {
        CurlRequest request;
        std::wstring targetPath;
        std::function<void(int, std::wstring)> onDone;
    };

    FrameHost();
    FrameHost(const FrameHost&) = delete;
    FrameHost& operator=(const FrameHost&) = delete;
    ~FrameHost() override;

    std::filesystem::path DataFolderPath() const { return dataFolder.Path(); }

    // One frame of the game thread: the queued work, then every drawable.
    void Frame();
    // What a host lets go of when it unloads a plugin: its queued work and drawables.
    void DropPluginWork();

    std::size_t Lines() const { return lines.load(); }
    std::size_t Plays() const { return plays.load(); }
    Clock::time_point LastPlay() const;
    // The requests sent so far; they never end unless the benchmark ends them.
    std::vector<std::shared_ptr<Request>> Requests() const;
    void ForgetRequests();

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
    TemporaryFolder dataFolder;
    GameWrapper facade;
    std::atomic<std::size_t> lines{0};
    std::atomic<std::size_t> plays{0};

    mutable std::mutex mutex;
    // Guarded by mutex.
    std::map<std::string, std::string> cvars;
    std::vector<std::shared_ptr<bool>> bound;
    std::deque<std::function<void(GameWrapper*)>> actions;
    std::vector<std::function<void(CanvasWrapper)>> drawables;
    std::vector<std::shared_ptr<Request>> requests;
    Clock::time_point lastPlay;
    // Game thread only: reused every frame, so that the frame allocates nothing of the host's.
    std::deque<std::function<void(GameWrapper*)>> running;
};
