#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "plugin/EachFrameVariable.h"
#include "pluginsdk.h"

namespace tarnwick {

// How large the replay cache may grow, in megabytes: a console variable, read on the game
// thread when the plugin loads and then once a frame (EachFrameVariable), and a field of the
// settings panel. The panel changes the plugin's own limit, as its checkbox does, not the
// variable: the host lets plugins read console variables, not write them. A value that is not
// a whole number from 0 to kMostMegabytes is said once on the console and leaves the limit as
// it was.
class CacheLimitSetting {
public:
    // What the panel's field holds, and well past any disk.
    static constexpr std::uint32_t kMostMegabytes = 2147483647;
    static constexpr std::uintmax_t kBytesPerMegabyte = 1000000;

    CacheLimitSetting();

    // Game thread: registers the console variable, reads it, and from then on once a frame.
    void Load(CVarManagerWrapper& console, std::shared_ptr<GameWrapper> game);
    // Any thread. 0 for no limit.
    std::uint32_t Megabytes() const;
    // Game thread: the player set the limit in the panel.
    void SetMegabytes(std::uint32_t megabytes);
    // The limit in bytes, 0 for none; callable from any thread as long as the process lives.
    std::function<std::uintmax_t()> BytesReader() const;

private:
    // Written on the game thread, read by the cache's own thread.
    const std::shared_ptr<std::atomic<std::uint32_t>> megabytes;
    EachFrameVariable variable;
};

}  // namespace tarnwick
