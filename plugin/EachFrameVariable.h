#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pluginsdk.h"

namespace tarnwick {

// A console variable of the plugin's, for threads that are not the game thread. The host's
// console variables are read on the game thread only, and the host tells no one when a value
// changes, so the variable is read there: when the plugin loads, and then once a frame through
// the host's queue of work for the game thread. onValue is told the text read at each load
// and each new text read later, on the game thread.
class EachFrameVariable {
public:
    struct Definition {
        const char* name;
        const char* defaultValue;
        const char* description;
    };
    // Called under the variable's own lock, so never after the destructor has returned.
    using OnValue = std::function<void(const std::string& text, bool atLoad)>;

    EachFrameVariable(Definition definition, OnValue onValue);
    // The read queued last then finds nothing to do, and queues no other.
    ~EachFrameVariable();
    EachFrameVariable(const EachFrameVariable&) = delete;
    EachFrameVariable& operator=(const EachFrameVariable&) = delete;

    // Game thread: registers the variable, to be saved with the host's settings, reads it, and
    // from then on reads it once a frame through game. Each load starts afresh, since a host
    // lets go of a plugin's queued work when it unloads it; the reads of an earlier load stop.
    void Load(CVarManagerWrapper& console, std::shared_ptr<GameWrapper> game);

private:
    struct State;
    // Reads the variable on the game thread, and queues the next read, unless a later load or
    // the destructor has taken over.
    static void ReadEachFrame(const std::shared_ptr<State>& state, std::uint64_t load);

    // Shared with the read waiting in the host's queue, which may outlive this object.
    const std::shared_ptr<State> state;
};

}  // namespace tarnwick
