#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/console/SavedVariables.h"
#include "ostrel/HostBackend.h"

namespace standin_host {

// The host's console variables. A variable outlives the plugin that registered it, so a value
// set by the user survives an unload and load; bindings do not, since the bound booleans
// belong to the plugin. Callable from any thread; no plugin code runs under the lock.
class ConsoleVariables {
public:
    // valuesByName: NAME -> VALUE taken instead of the default when NAME is first registered.
    // saved, where given, keeps the variables registered to be saved (saveToConfig) across
    // runs: a value there is taken at registration unless valuesByName has one, and each value
    // such a variable takes by Set is saved there. Registering saves nothing, a plugin loaded
    // again included: a value of valuesByName is for this run only, and a default written
    // down would stay that value should a later plugin change its default.
    explicit ConsoleVariables(std::map<std::string, std::string> valuesByName = {},
                              SavedVariables* saved = nullptr);

    // A name registered again keeps its value and takes the new definition.
    void Register(const standin::CvarDefinition& definition);
    // False when no variable of that name is registered.
    bool Set(const std::string& name, const std::string& value);
    std::optional<std::string> Get(const std::string& name) const;
    std::vector<std::string> Names() const;
    // From now on *target follows the value of the variable (see standin::StoreBoundBool); throws
    // std::invalid_argument for an unknown name.
    void Bind(const std::string& name, std::shared_ptr<bool> target);
    // Releases every bound boolean; the plugin's library may go away after this.
    void DropBindings();

private:
    struct Variable {
        standin::CvarDefinition definition;
        std::string value;
        std::vector<std::shared_ptr<bool>> bindings;
    };

    const std::map<std::string, std::string> overrides;
    SavedVariables* const savedValues;
    // Guards variables; the bound booleans are written under it too, so a binding made while
    // the value changes can never miss the change.
    mutable std::mutex mutex;
    std::map<std::string, Variable> variables;
};

}  // namespace standin_host
