/*
 * Runs the game thread, which alternates between host tasks, taken as soon as they arrive, and
 * frames, which first run the queued plugin actions and then the drawables. mutex_ guards the
 * queues, the drawables and the stop flag; frontMutex_ guards the last finished frame. Neither is
 * held while plugin closures run, so these may call Execute or RegisterDrawable themselves.
 * Drawing goes to back_, and a swap publishes it as front_.
 */
#include "host/program/GameLoop.h"

#include <future>
#include <stdexcept>
#include <utility>

#include "host/program/SoftwareCanvas.h"

namespace standin_host {

GameLoop::GameLoop(int canvasWidth, int canvasHeight, ConsoleOutput& console)
    : console_(console), back_(canvasWidth, canvasHeight), front_(canvasWidth, canvasHeight) {
    front_.Fill(kBackground);
    // Started last, once front_ holds the background, so that LastFrame has a picture to give
    // before the first frame is drawn.
    thread_ = std::thread([this] { Run(); });
}

GameLoop::~GameLoop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Run leaves only when no host task is queued, so callers waiting in RunOnGameThread are still
    // served. Plugin actions still queued are not run.
    thread_.join();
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
        std::lock_guard lock(mutex_);
        // Tested under the lock that also covers Run's decision to leave; a task queued after that
        // would never run and its caller would wait for ever.
        if (stopping_) {
            throw std::logic_error("the game thread has stopped");
        }
        hostTasks_.emplace_back([packaged] { (*packaged)(); });
    }
    wake_.notify_all();
    // Waits for the task to end, and rethrows here whatever it threw.
    done.get();
}

void GameLoop::Execute(PluginAction action) {
    std::lock_guard lock(mutex_);
    // The thread is not woken: the action waits for the start of the next frame.
    pluginActions_.push_back(std::move(action));
}

void GameLoop::RegisterDrawable(Drawable drawable) {
    // RunFrame copies these pointers, so a drawable that is unregistered during a frame stays
    // alive until that frame is done with it.
    auto shared = std::make_shared<const Drawable>(std::move(drawable));
    std::lock_guard lock(mutex_);
    drawables_.push_back(std::move(shared));
}

void GameLoop::UnregisterDrawables() {
    std::vector<std::shared_ptr<const Drawable>> released;
    {
        std::lock_guard lock(mutex_);
        released.swap(drawables_);
    }
    // The plugin's closures are destroyed here, outside the lock, in case their destruction
    // calls back into the host.
}

void GameLoop::DropPluginWork() {
    // On the game thread this cannot overlap a frame, so no action or drawable is halfway through.
    // The closures are destroyed at the end of the task, after the lock is released and before the
    // caller goes on.
    RunOnGameThread([this] {
        std::vector<PluginAction> actions;
        std::vector<std::shared_ptr<const Drawable>> drawables;
        {
            std::lock_guard lock(mutex_);
            actions.swap(pluginActions_);
            drawables.swap(drawables_);
        }
    });
}

Framebuffer GameLoop::LastFrame() const {
    std::lock_guard lock(frontMutex_);
    return front_;
}

void GameLoop::Run() {
    Clock::time_point nextFrame = Clock::now();
    for (;;) {
        std::deque<std::function<void()>> tasks;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_until(lock, nextFrame, [this] { return stopping_ || !hostTasks_.empty(); });
            if (stopping_ && hostTasks_.empty()) {
                return;
            }
            tasks.swap(hostTasks_);
        }
        if (!tasks.empty()) {
            for (auto& task : tasks) {
                task();
            }
            // The frame time stays as it was, so a frame that has become due meanwhile is drawn
            // next unless more tasks have come in.
            continue;
        }
        RunFrame();
        // Counting from the planned time, not from now, keeps small delays from adding up.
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
    RunPluginActions();
    std::vector<std::shared_ptr<const Drawable>> drawables;
    {
        std::lock_guard lock(mutex_);
        drawables = drawables_;
    }
    // Both conditions matter: after the last drawable has gone, one more frame must be drawn to
    // clear its picture from front_.
    if (drawables.empty() && frontIsBackgroundOnly_) {
        // Nothing would change on screen; spare the two cores a full-screen clear.
        console_.SetStatus({});
        framesCompleted_.fetch_add(1);
        return;
    }
    back_.Fill(kBackground);
    SoftwareCanvas canvas(back_);
    for (const auto& drawable : drawables) {
        try {
            (*drawable)(CanvasWrapper(&canvas));
        } catch (...) {
            ReportFailure("a drawable", std::current_exception());
        }
    }
    {
        std::lock_guard lock(frontMutex_);
        // Only the swap needs the lock, so LastFrame never sees a half-drawn frame. back_ now
        // holds an older picture, which the next Fill overwrites.
        std::swap(front_, back_);
    }
    frontIsBackgroundOnly_ = drawables.empty();
    console_.SetStatus(canvas.LastText().empty() ? std::string() : "Overlay: " + canvas.LastText());
    framesCompleted_.fetch_add(1);
}

void GameLoop::RunPluginActions() {
    std::vector<PluginAction> actions;
    {
        std::lock_guard lock(mutex_);
        // An action that calls Execute adds to the emptied queue, so its new action runs in the
        // next frame and cannot keep this loop going.
        actions.swap(pluginActions_);
    }
    for (const auto& action : actions) {
        try {
            action(&facade_);
        } catch (...) {
            ReportFailure("a closure passed to Execute", std::current_exception());
        }
    }
}

void GameLoop::ReportFailure(const char* what, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        console_.WriteLine(std::string("Game thread: ") + what + " threw: " + error.what());
    } catch (...) {
        console_.WriteLine(std::string("Game thread: ") + what + " threw an exception of unknown type");
    }
}

}  // namespace standin_host
