/*
 * Runs one thread that alternates between the host's tasks and timed frames. Other threads leave
 * work in queues under the mutex; the game thread swaps or copies it out and runs it with the lock
 * released, so that such work can itself call Execute or RegisterDrawable without deadlock. A
 * frame runs the queued actions, draws into back, swaps it with front and tells the listener. An
 * exception from a host task travels back to the waiting caller, while one from a plugin action or
 * drawable is written to the console and the loop goes on.
 */
#include "host/game/GameLoop.h"

#include <future>
#include <stdexcept>
#include <utility>

#include "host/drawing/SoftwareCanvas.h"

namespace standin_host {

namespace {

// What the plugin wrote on the canvas this frame, for the terminal's status line.
std::string JoinedTexts(const SoftwareCanvas& canvas) {
    std::string joined;
    for (const std::string& text : canvas.Texts()) {
        // Texts A and B give "A | B"; nothing precedes the first.
        joined += joined.empty() ? text : " | " + text;
    }
    return joined;
}

}  // namespace

GameLoop::GameLoop(int canvasWidth, int canvasHeight, ConsoleOutput& output)
    : console(output), back(canvasWidth, canvasHeight), front(canvasWidth, canvasHeight) {
    // Matches the initial frontIsBackgroundOnly, so idle first frames can skip drawing. It must
    // precede the thread's start, after which front is shared.
    front.Fill(kBackground);
    thread = std::thread([this] { Run(); });
}

GameLoop::~GameLoop() {
    {
        std::lock_guard lock(mutex);
        // Set under the lock, so the game thread cannot miss the wake-up between testing its
        // condition and going to sleep. The join then lasts until the tasks already queued have
        // run.
        stopping = true;
    }
    wake.notify_all();
    thread.join();
}

void GameLoop::RunOnGameThread(std::function<void()> task) {
    if (OnGameThread()) {
        throw std::logic_error("RunOnGameThread called on the game thread would wait for itself");
    }
    // Shared with the game thread, which may still be returning from the task when this
    // thread wakes up and leaves.
    auto packaged = std::make_shared<std::packaged_task<void()>>(std::move(task));
    std::future<void> done = packaged->get_future();
    {
        std::lock_guard lock(mutex);
        // Once stopping is set the thread may already have left Run, and a task queued now could
        // leave its caller waiting forever.
        if (stopping) {
            throw std::logic_error("the game thread has stopped");
        }
        hostTasks.emplace_back([packaged] { (*packaged)(); });
    }
    wake.notify_all();
    done.get();
}

void GameLoop::ShowReplayPlaying(std::string replayName) {
    replayBanner.Start(std::move(replayName), Clock::now());
}

// Nobody is woken: the action waits for the next frame. One queued by a running action waits for
// the frame after, as RunPluginActions has already taken its batch.
void GameLoop::Execute(PluginAction action) {
    std::lock_guard lock(mutex);
    pluginActions.push_back(std::move(action));
}

void GameLoop::RegisterDrawable(Drawable drawable) {
    auto shared = std::make_shared<const Drawable>(std::move(drawable));
    std::lock_guard lock(mutex);
    drawables.push_back(std::move(shared));
}

// A frame in progress holds its own references, so a drawable may still be called after this
// returns.
void GameLoop::UnregisterDrawables() {
    std::vector<std::shared_ptr<const Drawable>> released;
    {
        std::lock_guard lock(mutex);
        released.swap(drawables);
    }
    // The plugin's closures are destroyed here, outside the lock, in case their destruction
    // calls back into the host.
}

void GameLoop::DropPluginWork() {
    // Between frames no toDraw copy exists, and both vectors die at the end of the task, so the
    // closures they hold are gone before the caller continues.
    RunOnGameThread([this] {
        std::vector<PluginAction> actions;
        std::vector<std::shared_ptr<const Drawable>> dropped;
        {
            std::lock_guard lock(mutex);
            actions.swap(pluginActions);
            dropped.swap(drawables);
        }
    });
}

void GameLoop::SetScreenLayer(ScreenLayer* layer) {
    // Needs no lock, since frames run on this same thread. On return the previous layer is no
    // longer in use.
    RunOnGameThread([this, layer] { screenLayer = layer; });
}

void GameLoop::SetFrameListener(FrameListener listener) {
    std::shared_ptr<const FrameListener> shared;
    if (listener) {
        shared = std::make_shared<const FrameListener>(std::move(listener));
    }
    std::lock_guard lock(mutex);
    // Leaves the old listener in shared, which is declared before the lock and so destroyed after
    // its release.
    frameListener.swap(shared);
}

Framebuffer GameLoop::LastFrame() const {
    std::lock_guard lock(frontMutex);
    return front;
}

void GameLoop::Run() {
    Clock::time_point nextFrame = Clock::now();
    for (;;) {
        std::deque<std::function<void()>> tasks;
        {
            std::unique_lock lock(mutex);
            wake.wait_until(lock, nextFrame, [this] { return stopping || !hostTasks.empty(); });
            // Stopping alone does not end the loop: queued tasks run first, because their callers
            // are waiting.
            if (stopping && hostTasks.empty()) {
                return;
            }
            tasks.swap(hostTasks);
        }
        if (!tasks.empty()) {
            for (auto& task : tasks) {
                task();
            }
            // Looks for further tasks before drawing; nextFrame stays put, so an overdue frame
            // follows once the queue is empty.
            continue;
        }
        RunFrame();
        // Counted from the planned time, not from now, so short delays do not add up. A frame
        // planned for 0 ms that ends at 40 has its next at 16.7, already past, and is moved to
        // 56.7.
        nextFrame += kFramePeriod;
        // After a long stall (a slow plugin call, a debugger) start afresh rather than
        // rushing through the frames that were missed.
        const Clock::time_point now = Clock::now();
        if (nextFrame < now) {
            nextFrame = now + kFramePeriod;
        }
    }
}

void GameLoop::RunFrame() {
    // Comes before the list is copied, so a drawable registered by an action appears in this same
    // frame.
    RunPluginActions();
    std::vector<std::shared_ptr<const Drawable>> toDraw;
    {
        std::lock_guard lock(mutex);
        toDraw = drawables;
    }
    const bool layerShown = screenLayer != nullptr && screenLayer->Shown();
    const Clock::time_point now = Clock::now();
    const bool bannerShown = replayBanner.Shown(now);
    // When the last overlay disappears, the flag is still false, so one more frame is drawn to
    // clear it; the frames after that are skipped.
    if (toDraw.empty() && !layerShown && !bannerShown && frontIsBackgroundOnly) {
        // Nothing would change on screen; spare the two cores a full-screen clear.
        console.SetStatus({});
        TellFrameListener(false);
        framesCompleted.fetch_add(1);
        return;
    }
    back.Fill(kBackground);
    replayBanner.Draw(back, now);
    SoftwareCanvas canvas(back);
    for (const auto& drawable : toDraw) {
        try {
            (*drawable)(CanvasWrapper(&canvas));
        } catch (...) {
            ReportFailure("a drawable", std::current_exception());
        }
    }
    if (layerShown) {
        try {
            screenLayer->Draw(back);
        } catch (...) {
            ReportFailure("the host's screen layer", std::current_exception());
        }
    }
    {
        std::lock_guard lock(frontMutex);
        // back now holds an older picture, which the Fill of the next drawn frame covers.
        std::swap(front, back);
    }
    frontIsBackgroundOnly = toDraw.empty() && !layerShown && !bannerShown;
    console.SetStatus(canvas.Texts().empty() ? std::string() : "Overlay: " + JoinedTexts(canvas));
    TellFrameListener(true);
    // Counted last, so whoever sees the number rise finds that frame already in front.
    framesCompleted.fetch_add(1);
}

void GameLoop::RunPluginActions() {
    std::vector<PluginAction> actions;
    {
        std::lock_guard lock(mutex);
        actions.swap(pluginActions);
    }
    for (const auto& action : actions) {
        try {
            action(&facade);
        } catch (...) {
            ReportFailure("a closure passed to Execute", std::current_exception());
        }
    }
}

void GameLoop::TellFrameListener(bool changed) {
    std::shared_ptr<const FrameListener> listener;
    {
        std::lock_guard lock(mutex);
        listener = frameListener;
    }
    if (listener) {
        // Only this thread writes front, so it is read here without its lock.
        (*listener)(front, changed);
    }
}

void GameLoop::ReportFailure(const char* what, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        console.WriteLine(std::string("Game thread: ") + what + " threw: " + error.what());
    } catch (...) {
        console.WriteLine(std::string("Game thread: ") + what +
                          " threw an exception of unknown type");
    }
}

}  // namespace standin_host
