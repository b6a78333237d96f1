#pragma once

#include <mutex>

namespace tarnwick {

// Lets callbacks that the host may still call after their owner is gone (HTTP progress
// and completion, drawables, queued game-thread actions) reach the owner only while it
// lives. Callbacks share one Lifeline and enter through With(); the owner calls Detach() first
// thing in its destructor, which waits for a callback inside With() to leave.
template <typename Target>
class Lifeline {
public:
    explicit Lifeline(Target* owner) : target(owner) {}

    // Runs body(target) if the target still lives, keeping it alive meanwhile.
    template <typename Body>
    void With(Body&& body) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (target != nullptr) {
            body(*target);
        }
    }

    void Detach() {
        const std::lock_guard<std::mutex> lock(mutex);
        target = nullptr;
    }

private:
    std::mutex mutex;
    Target* target;
};

}  // namespace tarnwick
