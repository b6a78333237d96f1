#include "host/console/ConsoleVariables.h"

#include "ostrel/HostBackend.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace standin_host {

ConsoleVariables::ConsoleVariables(std::map<std::string, std::string> valuesByName,
                                   SavedVariables* saved)
    : overrides(std::move(valuesByName)), savedValues(saved) {}

void ConsoleVariables::Register(const standin::CvarDefinition& definition) {
    std::lock_guard lock(mutex);
    auto [position, added] = variables.try_emplace(definition.name);
    Variable& variable = position->second;
    variable.definition = definition;
    if (!added) {
        return;
    }
    const auto override = overrides.find(definition.name);
    if (override != overrides.end()) {
        // A value given on the command line is for this run: the file keeps what the user
        // chose before, as a game's launch options leave its settings alone.
        variable.value = override->second;
        return;
    }
    std::optional<std::string> saved;
    if (definition.saveToConfig && savedValues) {
        saved = savedValues->Find(definition.name);
    }
    variable.value = saved.value_or(definition.defaultValue);
}

bool ConsoleVariables::Set(const std::string& name, const std::string& value) {
    bool toWrite = false;
    {
        std::lock_guard lock(mutex);
        const auto position = variables.find(name);
        if (position == variables.end()) {
            return false;
        }
        Variable& variable = position->second;
        variable.value = value;
        for (const auto& target : variable.bindings) {
            standin::StoreBoundBool(*target, value);
        }
        if (variable.definition.saveToConfig && savedValues) {
            // Noted under the lock, so that the file gets the values in the order they were set.
            savedValues->Change(name, value);
            toWrite = true;
        }
    }
    // Written after it: the game's thread reads variables every frame, and never waits for
    // the disk, nor for another host's turn with the file.
    if (toWrite) {
        savedValues->WriteChanges();
    }
    return true;
}

std::optional<std::string> ConsoleVariables::Get(const std::string& name) const {
    std::lock_guard lock(mutex);
    const auto position = variables.find(name);
    if (position == variables.end()) {
        return std::nullopt;
    }
    return position->second.value;
}

std::vector<std::string> ConsoleVariables::Names() const {
    std::lock_guard lock(mutex);
    std::vector<std::string> names;
    for (const auto& entry : variables) {
        names.push_back(entry.first);
    }
    return names;
}

void ConsoleVariables::Bind(const std::string& name, std::shared_ptr<bool> target) {
    if (!target) {
        throw std::invalid_argument("bindTo of console variable " + name + " got no boolean");
    }
    std::lock_guard lock(mutex);
    const auto position = variables.find(name);
    if (position == variables.end()) {
        throw std::invalid_argument("bindTo: no console variable named " + name + " is registered");
    }
    standin::StoreBoundBool(*target, position->second.value);
    position->second.bindings.push_back(std::move(target));
}

void ConsoleVariables::DropBindings() {
    std::vector<std::shared_ptr<bool>> released;
    {
        std::lock_guard lock(mutex);
        for (auto& entry : variables) {
            for (auto& binding : entry.second.bindings) {
                released.push_back(std::move(binding));
            }
            entry.second.bindings.clear();
        }
    }
    // The last share of a boolean may be ours, and its deleter is the plugin's code: it runs
    // here, outside the lock.
    released.clear();
}

}  // namespace standin_host
