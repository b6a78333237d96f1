#include "plugin/EachFrameVariable.h"

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "log/Log.h"
#include "log/PrintableText.h"

namespace tarnwick {

struct EachFrameVariable::State {
    State(Definition variableDefinition, OnValue valueChanged)
        : definition(variableDefinition), onValue(std::move(valueChanged)) {}

    const Definition definition;
    const OnValue onValue;
    // Guards everything below, and the calls of onValue, which may write a console line. The
    // host's variable and game are called with copies, outside it.
    std::mutex mutex;
    // Which load's reads may go on; 0 once the variable is gone.
    std::uint64_t load = 0;
    std::uint64_t loads = 0;
    // The variable and the game of the latest load; used on the game thread.
    std::optional<CVarWrapper> variable;
    std::shared_ptr<GameWrapper> game;
    // The text read last.
    std::string text;
    // A read found itself run inside the read before it: the host runs queued work at once.
    bool queuedReadRanAtOnce = false;
};

namespace {

// Whether this thread is inside a read of a variable. A host whose Execute ran the action at
// once, rather than on a later frame, would run each read inside the one before it, and the
// reads would never end: the stack would overflow within the frame.
thread_local bool readingVariable = false;

}  // namespace

EachFrameVariable::EachFrameVariable(Definition definition, OnValue onValue)
    : state(std::make_shared<State>(definition, std::move(onValue))) {}

EachFrameVariable::~EachFrameVariable() {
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

void EachFrameVariable::Load(CVarManagerWrapper& console, std::shared_ptr<GameWrapper> game) {
    const Definition& definition = state->definition;
    const CVarWrapper variable =
        console.registerCvar(definition.name, definition.defaultValue, definition.description, true,
                             false, 0.f, false, 0.f, true);
    const std::string text = variable.getStringValue();
    std::uint64_t load = 0;
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        load = ++state->loads;
        state->load = load;
        state->variable = variable;
        state->game = game;
        state->text = text;
        state->onValue(text, true);
    }
    game->Execute([state = state, load](GameWrapper*) { ReadEachFrame(state, load); });
}

void EachFrameVariable::ReadEachFrame(const std::shared_ptr<State>& state, std::uint64_t load) {
    std::optional<CVarWrapper> variable;
    std::shared_ptr<GameWrapper> game;
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        if (readingVariable) {
            state->queuedReadRanAtOnce = true;
            return;
        }
        if (state->load != load) {
            return;
        }
        variable = state->variable;
        game = state->game;
    }
    const char* const name = state->definition.name;
    // Nothing may leave into the host's game loop. A host that fails here would fail again
    // next frame, so the reads stop, with one line, and the value read last stays in use until
    // the next load.
    try {
        const std::string text = variable->getStringValue();
        {
            const std::lock_guard<std::mutex> lock(state->mutex);
            if (state->load == load && state->text != text) {
                state->text = text;
                state->onValue(text, false);
            }
        }
        readingVariable = true;
        struct Reset {
            ~Reset() { readingVariable = false; }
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
                name);
        }
    } catch (const std::exception& error) {
        WriteLog(
            "Could not read the setting {} any more, so its changes take effect with the next "
            "load: {}",
            name, PrintableErrorText(error.what()));
    }
}

}  // namespace tarnwick
