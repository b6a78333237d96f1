#pragma once

#include <filesystem>
#include <mutex>
#include <vector>

#include "host/console/ConsoleOutput.h"
#include "host/console/ConsoleVariables.h"
#include "host/game/GameLoop.h"
#include "host/http/HttpClient.h"
#include "ostrel/HostBackend.h"

namespace standin_host {

// Where every wrapper call of the plugin lands: the console, the console variables, the game
// thread, the HTTP client and the game's replay player. Called from the game thread, the
// plugin's server thread and the HTTP worker alike. The operations that the host's
// declarations do not offer to every thread (the console variables' and PlayReplay) work
// anywhere here, under a lock, but say so on the console when they are called off the game
// thread: the real game has no such lock, and a plugin doing that races with it.
class StandinBackend final : public standin::HostBackend {
public:
    StandinBackend(std::filesystem::path folder, ConsoleOutput& output, ConsoleVariables& variables,
                   GameLoop& loop, HttpClient& httpClient);

    void Log(const std::string& line) override;
    void RegisterCvar(const standin::CvarDefinition& definition) override;
    void BindCvar(const std::string& name, std::shared_ptr<bool> target) override;
    std::string GetCvarValue(const std::string& name) override;

    std::filesystem::path DataFolder() override;
    void Execute(std::function<void(GameWrapper*)> action) override;
    // Logs "Playing replay PATH (N bytes)" and records the path.
    void PlayReplay(const std::wstring& path) override;
    void RegisterDrawable(std::function<void(CanvasWrapper)> drawable) override;
    void UnregisterDrawables() override;

    void SendHttpRequest(CurlRequest request, std::wstring targetPath,
                         std::function<void(int, std::wstring)> onDone) override;

    std::vector<std::filesystem::path> PlayedReplays() const;

private:
    // "Error: OPERATION called outside the game thread, for SUBJECT" when it is.
    void ReportOffGameThread(const char* operation, const std::string& subject);

    const std::filesystem::path dataFolder;
    ConsoleOutput& console;
    ConsoleVariables& cvars;
    GameLoop& gameLoop;
    HttpClient& http;

    // Written on the game thread by PlayReplay, read by anyone.
    mutable std::mutex playedMutex;
    std::vector<std::filesystem::path> played;
};

}  // namespace standin_host
