#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "pluginsdk.h"
#include "replay/ReplaySite.h"

namespace tarnwick {

// The replay website setting, a console variable, for the server thread, which asks for it with
// every handshake and every request. The host's console variables are read on the game thread
// only, and the host tells no one when a value changes, so the variable is read there: when the
// plugin loads, and then once a frame through the host's queue of work for the game thread; the
// other threads use what was read last. A change takes effect with the next frame. A value
// that is not a site (ReplaySite::Parse) is said once on the console, and names no site until
// it is set right: nothing is downloaded, and no page may connect.
class ReplaySiteSetting {
public:
    ReplaySiteSetting();
    // The read queued last then finds nothing to do, and queues no other.
    ~ReplaySiteSetting();
    ReplaySiteSetting(const ReplaySiteSetting&) = delete;
    ReplaySiteSetting& operator=(const ReplaySiteSetting&) = delete;

    // Game thread: registers the console variable, reads it, and from then on reads it once a
    // frame through game. Each load starts afresh, since a host lets go of a plugin's queued
    // work when it unloads it; the reads of an earlier load stop.
    void Load(CVarManagerWrapper& console, std::shared_ptr<GameWrapper> game);
    // Any thread: the site the value read last names; nothing when it names none.
    std::optional<ReplaySite> Current() const;

private:
    struct State;
    // Reads the variable on the game thread, and queues the next read, unless a later load or
    // the destructor has taken over.
    static void ReadEachFrame(const std::shared_ptr<State>& state, std::uint64_t load);

    // Shared with the read waiting in the host's queue, which may outlive this object.
    const std::shared_ptr<State> state;
};

}  // namespace tarnwick
