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
    if (added) {
        const auto override = overrides.find(definition.name);
        std::optional<std::string> saved;
        if (definition.saveToConfig && savedValues) {
            saved = savedValues->Find(definition.name);
        }
        if (override != overrides.end()) {
            // A value given on the command line is for this run: the file keeps what the user
            // chose before, as a game's launch options leave its settings alone.
            variable.value = override->second;
            return;
        }
        variable.value = saved.value_or(definition.defaultValue);
    }
    Save(variable);
}

bool ConsoleVariables::Set(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex);
    const auto position = variables.find(name);
    if (position == variables.end()) {
        return false;
    }
    position->second.value = value;
    for (const auto& target : position->second.bindings) {
        standin::StoreBoundBool(*target, value);
    }
    Save(position->second);
    return true;
}

void ConsoleVariables::Save(const Variable& variable) const {
    if (variable.definition.saveToConfig && savedValues) {
        savedValues->Store(variable.definition.name, variable.value);
    }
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
