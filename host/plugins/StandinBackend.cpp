/*
 * Answers the plugin's calls into the host by passing them on to the console, the console
 * variables, the game loop and the HTTP client. Replays are not played but checked, announced and
 * remembered. The list of them is guarded by playedMutex, so it can be read while another thread
 * adds to it.
 */
#include "host/plugins/StandinBackend.h"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "widepath/WidePath.h"

namespace standin_host {

StandinBackend::StandinBackend(std::filesystem::path folder, ConsoleOutput& output,
                               ConsoleVariables& variables, GameLoop& loop, HttpClient& httpClient)
    : dataFolder(std::move(folder)),
      console(output),
      cvars(variables),
      gameLoop(loop),
      http(httpClient) {}

void StandinBackend::Log(const std::string& line) { console.WriteLine(line); }

void StandinBackend::RegisterCvar(const standin::CvarDefinition& definition) {
    ReportOffGameThread("registerCvar", definition.name);
    cvars.Register(definition);
}

void StandinBackend::BindCvar(const std::string& name, std::shared_ptr<bool> target) {
    ReportOffGameThread("bindTo", name);
    cvars.Bind(name, std::move(target));
}

std::string StandinBackend::GetCvarValue(const std::string& name) {
    ReportOffGameThread("getStringValue", name);
    // An unregistered name gives an empty string plus a console line; a registered variable with
    // an empty value gives the same string without the line.
    if (auto value = cvars.Get(name)) {
        return *value;
    }
    console.WriteLine(
        fmt::format("getStringValue: no console variable named {} is registered", name));
    return {};
}

std::filesystem::path StandinBackend::DataFolder() { return dataFolder; }

void StandinBackend::Execute(std::function<void(GameWrapper*)> action) {
    gameLoop.Execute(std::move(action));
}

void StandinBackend::PlayReplay(const std::wstring& path) {
    const std::filesystem::path replay = tarnwick::PathFromWide(path);
    ReportOffGameThread("PlayReplay", replay.u8string());
    std::error_code error;
    // The overload with an error_code reports a missing file through error instead of throwing
    // into the plugin's call.
    const std::uintmax_t size = std::filesystem::file_size(replay, error);
    if (error) {
        console.WriteLine(
            fmt::format("Playing replay {} failed: {}", replay.u8string(), error.message()));
    } else {
        console.WriteLine(fmt::format("Playing replay {} ({} bytes)", replay.u8string(), size));
        // The game loop gets the bare file name: for a/b/c.replay it is c.replay.
        gameLoop.ShowReplayPlaying(replay.filename().u8string());
    }
    // Reached on both branches, so replays that failed are listed too. The lock covers just the
    // list, not the console output above.
    std::lock_guard lock(playedMutex);
    played.push_back(replay);
}

void StandinBackend::RegisterDrawable(std::function<void(CanvasWrapper)> drawable) {
    gameLoop.RegisterDrawable(std::move(drawable));
}

void StandinBackend::UnregisterDrawables() { gameLoop.UnregisterDrawables(); }

void StandinBackend::SendHttpRequest(CurlRequest request, std::wstring targetPath,
                                     std::function<void(int, std::wstring)> onDone) {
    http.Send(std::move(request), std::move(targetPath), std::move(onDone));
}

// Reports and returns; the caller carries on with the operation on whatever thread it is.
void StandinBackend::ReportOffGameThread(const char* operation, const std::string& subject) {
    if (!gameLoop.OnGameThread()) {
        console.WriteLine(
            fmt::format("Error: {} called outside the game thread, for {}", operation, subject));
    }
}

std::vector<std::filesystem::path> StandinBackend::PlayedReplays() const {
    std::lock_guard lock(playedMutex);
    // Returns a copy made under the lock, which the caller can walk through while PlayReplay
    // appends.
    return played;
}

}  // namespace standin_host
