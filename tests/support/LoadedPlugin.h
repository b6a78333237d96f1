#pragma once

#include <memory>
#include <string>

#include "RecordingHost.h"
#include "plugin/TarnwickReplayPlayer.h"

extern "C" std::shared_ptr<Ostrel::Plugin::OstrelPlugin>* getPlugin();
extern "C" void deleteMe();

inline const std::string kListeningOnPluginPort = "Local websocket server: Listening on 20452.";
inline const std::string kPluginUri = "ws://127.0.0.1:20452/";

// The plugin as the host loads it: created through getPlugin, handed the host's handles and
// loaded. The destructor unloads it with deleteMe, as the host does.
class LoadedPlugin {
public:
    explicit LoadedPlugin(RecordingHost& host) : host_(host) {
        std::shared_ptr<Ostrel::Plugin::OstrelPlugin>& holder = *getPlugin();
        holder->consoleManager = std::make_shared<CVarManagerWrapper>();
        holder->gameFacade = std::make_shared<GameWrapper>();
        plugin_ = static_cast<TarnwickReplayPlayer*>(holder.get());
        holder->onLoad();
    }
    ~LoadedPlugin() { deleteMe(); }
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    bool WaitUntilListening() const { return host_.WaitForLine(kListeningOnPluginPort); }
    TarnwickReplayPlayer& Plugin() const { return *plugin_; }

private:
    RecordingHost& host_;
    TarnwickReplayPlayer* plugin_;
};
