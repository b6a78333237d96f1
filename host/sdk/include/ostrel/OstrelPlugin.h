#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ostrel/SdkExport.h"

class CVarManagerWrapper;
class GameWrapper;

namespace Ostrel::Plugin {

// Base of every plugin object. It has no virtual destructor: the host never deletes a plugin
// through it, so a plugin's shared owner must be made from the plugin's own class.
class OSTREL_PLUGIN_EXPORT OstrelPlugin {
public:
    std::shared_ptr<CVarManagerWrapper> consoleManager;
    std::shared_ptr<GameWrapper> gameFacade;

    virtual void onLoad() {}
    virtual void onUnload() {}

protected:
    OstrelPlugin() = default;
    OstrelPlugin(const OstrelPlugin&) = default;
    OstrelPlugin& operator=(const OstrelPlugin&) = default;
    ~OstrelPlugin() = default;
};

// A panel in the host's settings window, drawn with Dear ImGui.
class PluginSettingsWindow {
public:
    virtual ~PluginSettingsWindow() = default;
    virtual void DrawSettingsPanel() = 0;
    virtual std::string GetPanelTitle() = 0;
    // The host's Dear ImGui context (an ImGuiContext*), as an opaque pointer-sized value.
    virtual void SetUiContext(std::uintptr_t context) = 0;
};

// The description record a plugin library exports under the name "exports".
struct PluginInfo {
    std::int32_t apiBuildVersion;
    const char* fileName;
    const char* className;
    const char* pluginName;
    const char* pluginVersion;
    std::int32_t pluginType;
    std::shared_ptr<OstrelPlugin>* (*initializeFunc)();
    void (*deleteFunc)();
};
static_assert(sizeof(PluginInfo) == 64, "the host reads the record as eight 8-byte slots");

}  // namespace Ostrel::Plugin
