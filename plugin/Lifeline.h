#pragma once

#include <mutex>

// Lets callbacks that the host may still call after the plugin object is gone (HTTP progress
// and completion, drawables, queued game-thread actions) reach the object only while it
// lives. Callbacks share one Lifeline and enter through With(); the owner calls Detach() first
// thing in its destructor, which waits for a callback inside With() to leave.
template <typename Target>
class Lifeline {
public:
    explicit Lifeline(Target* target) : target_(target) {}

    // Runs body(target) if the target still lives and returns whether it ran.
    template <typename Body>
    bool With(Body&& body) {
        const std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (target_ == nullptr) {
            return false;
        }
        body(*target_);
        return true;
    }

    void Detach() {
        const std::lock_guard<std::recursive_mutex> lock(mutex_);
        target_ = nullptr;
    }

private:
    // Recursive, so that a callback that leads the host into another one on the same thread
    // (a host that draws a frame while it starts a replay, say) does not deadlock.
    std::recursive_mutex mutex_;
    Target* target_;
};
