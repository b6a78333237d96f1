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
    // Written on the game thread: the text read last, and the site it names.
    std::string text;
    std::optional<ReplaySite> site;
    // A read found itself run inside the read before it: the host runs queued work at once.
    bool queuedReadRanAtOnce = false;
};

namespace {

// Whether this thread is inside a read of the setting. A host whose Execute ran the action at
// once, rather than on a later frame, would run each read inside the one before it, and the
// reads would never end: the stack would overflow within the frame.
thread_local bool readingSetting = false;

// What the console is told of a value read at a load, or of a new one read later.
void SayWhatItNames(const std::string& text, const std::optional<ReplaySite>& site, bool changed) {
    if (!site) {
        WriteLog(
            "The setting {} is not a host name or address with an optional port, so no replay is "
            "downloaded and no page may connect until it is: \"{}\"",
            kReplaySiteSetting, PrintableText(text));
    } else if (changed) {
        WriteLog("Replay website changed to {}", site->Authority());
    }
}

}  // namespace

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
    const std::string text = variable.getStringValue();
    const std::optional<ReplaySite> site = ReplaySite::Parse(text);
    std::uint64_t load = 0;
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        load = ++state->loads;
        state->load = load;
        state->variable = variable;
        state->game = game;
        state->text = text;
        state->site = site;
    }
    SayWhatItNames(text, site, false);
    game->Execute([state = state, load](GameWrapper*) { ReadEachFrame(state, load); });
}

std::optional<ReplaySite> ReplaySiteSetting::Current() const {
    const std::lock_guard<std::mutex> lock(state->mutex);
    return state->site;
}

void ReplaySiteSetting::ReadEachFrame(const std::shared_ptr<State>& state, std::uint64_t load) {
    std::optional<CVarWrapper> variable;
    std::shared_ptr<GameWrapper> game;
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        if (readingSetting) {
            state->queuedReadRanAtOnce = true;
            return;
        }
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
        const std::string text = variable->getStringValue();
        std::optional<ReplaySite> site;
        bool changed = false;
        {
            const std::lock_guard<std::mutex> lock(state->mutex);
            changed = state->load == load && state->text != text;
            if (changed) {
                site = ReplaySite::Parse(text);
                state->text = text;
                state->site = site;
            }
        }
        if (changed) {
            SayWhatItNames(text, site, true);
        }
        readingSetting = true;
        struct Reset {
            ~Reset() { readingSetting = false; }
        } reset;
        game->Execute([state, load](GameWrapper*) { ReadEachFrame(state, load); });
        bool ranAtOnce = false;
        {
            const std::lock_guard<std::mutex> lock(state->mutex);
            ranAtOnce = std::exchange(state->queuedReadRanAtOnce, false);
        }
        if (ranAtOnce) {
            WriteLog(
                "The host runs work for the game thread at once instead of on a later frame, so "
                "changes of the setting {} take effect with the next load",
                kReplaySiteSetting);
        }
    } catch (const std::exception& error) {
        WriteLog(
            "Could not read the setting {} any more, so its changes take effect with the next "
            "load: {}",
            kReplaySiteSetting, PrintableErrorText(error.what()));
    }
}

}  // namespace tarnwick
