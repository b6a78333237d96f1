/*
 * Forwards the plugin's variable and log calls to the backend set by standin::SetHostBackend,
 * which has to be in place first. A CVarWrapper holds only a name, so each read asks the backend
 * for the value anew.
 */
#include "ostrel/CVarManagerWrapper.h"

#include <utility>

#include "ostrel/HostBackend.h"

CVarWrapper::CVarWrapper(std::string variableName) : name(std::move(variableName)) {}

void CVarWrapper::bindTo(std::shared_ptr<bool> target) {
    standin::Backend().BindCvar(name, std::move(target));
}

std::string CVarWrapper::getStringValue() const { return standin::Backend().GetCvarValue(name); }

CVarWrapper CVarManagerWrapper::registerCvar(std::string name, std::string defaultValue,
                                             std::string description, bool searchable, bool hasMin,
                                             float min, bool hasMax, float max, bool saveToConfig) {
    // The name is copied here, not moved, because the returned wrapper still needs it.
    standin::Backend().RegisterCvar({name, std::move(defaultValue), std::move(description),
                                     searchable, hasMin, min, hasMax, max, saveToConfig});
    return CVarWrapper(std::move(name));
}

void CVarManagerWrapper::log(std::string text) { standin::Backend().Log(text); }
