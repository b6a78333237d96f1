#pragma once

#include <memory>
#include <string>

#include "ostrel/SdkExport.h"

// A handle to one console variable, named by its name; it may be dropped at any time.
class PLUGINSDK_API CVarWrapper {
public:
    explicit CVarWrapper(std::string variableName);

    // From now on the host keeps *target equal to the variable's value ("0" is false). Game
    // thread only.
    void bindTo(std::shared_ptr<bool> target);
    // The variable's current value. Game thread only.
    std::string getStringValue() const;

private:
    std::string name;
};

class PLUGINSDK_API CVarManagerWrapper {
public:
    // Game thread only.
    CVarWrapper registerCvar(std::string name, std::string defaultValue, std::string description,
                             bool searchable, bool hasMin, float min, bool hasMax, float max,
                             bool saveToConfig);
    // One console line; callable from any thread.
    void log(std::string text);
};
