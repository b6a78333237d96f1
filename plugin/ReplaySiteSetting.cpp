#include "plugin/ReplaySiteSetting.h"

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "log/Log.h"
#include "log/PrintableText.h"
#include "plugin/PluginSettings.h"

namespace tarnwick {

struct ReplaySiteSetting::State {
    // Guards everything below. The host is called with copies, outside it.
    mutable std::mutex mutex;
    // Which load's reads may go on; 0 once the setting is gone.
    std::uint64_t load = 0;
    std::uint64_t loads = 0;
    // The variable and the game of the latest load; used on the game thread.
    std::optional<CVarWrapper> variable;
    std::shared_ptr<GameWrapper> game;
    // Written on the game thread, read by any thread.
    std::string value;
};

ReplaySiteSetting::ReplaySiteSetting() : state(std::make_shared<State>()) {}

ReplaySiteSetting::~ReplaySiteSetting() {
    std::optional<CVarWrapper> variable;
    std::shared_ptr<GameWrapper> game;
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->load = 0;
        variable.swap(state->variable);
        game.swap(state->game);
    }
    // The host's handles go here, outside the lock: the queued read keeps only the state.
}

void ReplaySiteSetting::Load(CVarManagerWrapper& console, std::shared_ptr<GameWrapper> game) {
    const CVarWrapper variable =
        console.registerCvar(kReplaySiteSetting, kDefaultReplaySite,
                             "Host name of the replay website", true, false, 0.f, false, 0.f, true);
    std::string value = variable.getStringValue();
    std::uint64_t load = 0;
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        load = ++state->loads;
        state->load = load;
        state->variable = variable;
        state->game = game;
        state->value = std::move(value);
    }
    game->Execute([state = state, load](GameWrapper*) { ReadEachFrame(state, load); });
}

std::string ReplaySiteSetting::Current() const {
    const std::lock_guard<std::mutex> lock(state->mutex);
    return state->value;
}

void ReplaySiteSetting::ReadEachFrame(const std::shared_ptr<State>& state, std::uint64_t load) {
    std::optional<CVarWrapper> variable;
    std::shared_ptr<GameWrapper> game;
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        if (state->load != load) {
            return;
        }
        variable = state->variable;
        game = state->game;
    }
    // Nothing may leave into the host's game loop. A host that fails here would fail again
    // next frame, so the reads stop, with one line, and the value read last stays in use until
    // the next load.
    try {
        std::string value = variable->getStringValue();
        bool changed = false;
        {
            const std::lock_guard<std::mutex> lock(state->mutex);
            changed = state->load == load && state->value != value;
            if (changed) {
                state->value = value;
            }
        }
        if (changed) {
            WriteLog("Replay website changed to {}", PrintableText(value));
        }
        game->Execute([state, load](GameWrapper*) { ReadEachFrame(state, load); });
    } catch (const std::exception& error) {
        WriteLog(
            "Could not read the setting {} any more, so its changes take effect with the next "
            "load: {}",
            kReplaySiteSetting, error.what());
    }
}

}  // namespace tarnwick
