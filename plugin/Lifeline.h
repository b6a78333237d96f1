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

    // Runs body(target) if the target still lives, keeping it alive meanwhile.
    template <typename Body>
    void With(Body&& body) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (target_ != nullptr) {
            body(*target_);
        }
    }

    void Detach() {
        const std::lock_guard<std::mutex> lock(mutex_);
        target_ = nullptr;
    }

private:
    std::mutex mutex_;
    Target* target_;
};
