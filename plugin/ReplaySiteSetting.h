#pragma once

#include <memory>
#include <optional>

#include "plugin/EachFrameVariable.h"
#include "pluginsdk.h"
#include "replay/download/ReplaySite.h"

namespace tarnwick {

// The replay website setting, a console variable, for the server thread, which asks for it with
// every handshake and every request. It is read on the game thread, when the plugin loads and
// then once a frame (EachFrameVariable); the other threads use what was read last. A change
// takes effect with the next frame. A value that is not a site (ReplaySite::Parse) is said once
// on the console, and names no site until it is set right: nothing is downloaded, and no page
// may connect.
class ReplaySiteSetting {
public:
    ReplaySiteSetting();

    // Game thread: registers the console variable, reads it, and from then on once a frame.
    void Load(CVarManagerWrapper& console, std::shared_ptr<GameWrapper> game);
    // Any thread: the site the value read last names; nothing when it names none.
    std::optional<ReplaySite> Current() const;

private:
    struct Site;

    // Written by the variable's reads on the game thread; read by any thread.
    const std::shared_ptr<Site> site;
    EachFrameVariable variable;
};

}  // namespace tarnwick
