#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/console/ConsoleOutput.h"
#include "host/drawing/Framebuffer.h"
#include "host/drawing/ScreenLayer.h"
#include "host/game/ReplayBanner.h"
#include "ostrel/CanvasWrapper.h"
#include "ostrel/GameWrapper.h"

namespace standin_host {

// The game thread: about 60 frames a second, each running the closures handed to Execute and
// then the registered drawables on a freshly cleared canvas. The host's own work that must
// happen on this thread (the plugin's entry points) runs between frames.
class GameLoop {
public:
    using PluginAction = std::function<void(GameWrapper*)>;
    using Drawable = std::function<void(CanvasWrapper)>;
    // Called on the game thread once every frame period with the last complete frame and
    // whether it differs from the one of the call before; frame is valid during the call only.
    using FrameListener = std::function<void(const Framebuffer& frame, bool changed)>;

    static constexpr Rgba kBackground{22, 27, 38, 255};

    GameLoop(int canvasWidth, int canvasHeight, ConsoleOutput& output);
    ~GameLoop();
    GameLoop(const GameLoop&) = delete;
    GameLoop& operator=(const GameLoop&) = delete;

    // Runs task on the game thread between frames and waits for it; an exception it throws is
    // rethrown here. Must not be called from the game thread.
    void RunOnGameThread(std::function<void()> task);

    // Any thread; none of them waits for the game thread.
    void Execute(PluginAction action);
    void RegisterDrawable(Drawable drawable);
    void UnregisterDrawables();
    // Destroys, on the game thread and without running them, the queued actions and the
    // drawables: they are the plugin's code, which is about to be unloaded.
    void DropPluginWork();

    // The game plays a replay: its screen says which, for a few seconds. Any thread.
    void ShowReplayPlaying(std::string replayName);

    // What the host draws over the plugin's drawables (its settings window), or null; it must
    // outlive its use here. Not from the game thread.
    void SetScreenLayer(ScreenLayer* layer);

    // The host's own listener (the game window), not the plugin's: it stays over unloads. An
    // empty function removes it. Any thread.
    void SetFrameListener(FrameListener listener);

    bool OnGameThread() const { return std::this_thread::get_id() == thread.get_id(); }
    // A copy of the last frame that was drawn completely.
    Framebuffer LastFrame() const;
    std::uint64_t FramesCompleted() const { return framesCompleted.load(); }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kFramePeriod = std::chrono::microseconds(16667);

    void Run();
    void RunFrame();
    void RunPluginActions();
    void TellFrameListener(bool changed);
    void ReportFailure(const char* what, const std::exception_ptr& failure);

    ConsoleOutput& console;
    // What closures handed to Execute are called with.
    GameWrapper facade;
    // The game's own scene, under the plugin's drawables; it has a lock of its own.
    ReplayBanner replayBanner;

    // Guards the queues and the drawable list below, written by any thread; the game thread
    // takes copies and calls the plugin with the lock released.
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::deque<std::function<void()>> hostTasks;
    std::vector<PluginAction> pluginActions;
    std::vector<std::shared_ptr<const Drawable>> drawables;
    std::shared_ptr<const FrameListener> frameListener;

    // Game thread only.
    ScreenLayer* screenLayer = nullptr;
    Framebuffer back;
    bool frontIsBackgroundOnly = true;
    // The last complete frame: swapped in by the game thread, copied by screenshots.
    mutable std::mutex frontMutex;
    Framebuffer front;
    std::atomic<std::uint64_t> framesCompleted{0};

    std::thread thread;
};

}  // namespace standin_host
