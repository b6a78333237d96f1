#include "ostrel/CVarManagerWrapper.h"

#include <utility>

#include "ostrel/HostBackend.h"

CVarWrapper::CVarWrapper(std::string name) : name_(std::move(name)) {}

void CVarWrapper::bindTo(std::shared_ptr<bool> target) {
    standin::Backend().BindCvar(name_, std::move(target));
}

std::string CVarWrapper::getStringValue() const { return standin::Backend().GetCvarValue(name_); }

CVarWrapper CVarManagerWrapper::registerCvar(std::string name, std::string defaultValue,
                                             std::string description, bool searchable,
                                             bool hasMin, float min, bool hasMax, float max,
                                             bool saveToConfig) {
    standin::Backend().RegisterCvar({name, std::move(defaultValue), std::move(description),
                                     searchable, hasMin, min, hasMax, max, saveToConfig});
    return CVarWrapper(std::move(name));
}

void CVarManagerWrapper::log(std::string text) { standin::Backend().Log(text); }
