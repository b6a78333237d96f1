/*
 * Passes the plugin's requests on to the host's console, variables, game loop and HTTP client,
 * which it holds by reference and which must outlive it. Its own changing state is the list of
 * replays asked for, guarded by playedMutex_ so that PlayReplay and PlayedReplays can be called
 * from different threads.
 */
#include "host/program/StandinBackend.h"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "ostrel/WidePath.h"

namespace standin_host {

StandinBackend::StandinBackend(std::filesystem::path dataFolder, ConsoleOutput& console, ConsoleVariables& cvars,
                               GameLoop& gameLoop, HttpClient& http)
    : dataFolder_(std::move(dataFolder)), console_(console), cvars_(cvars), gameLoop_(gameLoop), http_(http) {}

void StandinBackend::Log(const std::string& line) { console_.WriteLine(line); }

void StandinBackend::RegisterCvar(const standin::CvarDefinition& definition) { cvars_.Register(definition); }

void StandinBackend::BindCvar(const std::string& name, std::shared_ptr<bool> target) {
    cvars_.Bind(name, std::move(target));
}

// An unknown name gives an empty string, the same as a variable whose value is empty; only the
// console line tells them apart.
std::string StandinBackend::GetCvarValue(const std::string& name) {
    if (auto value = cvars_.Get(name)) {
        return *value;
    }
    console_.WriteLine(fmt::format("getStringValue: no console variable named {} is registered", name));
    return {};
}

std::filesystem::path StandinBackend::DataFolder() { return dataFolder_; }

void StandinBackend::Execute(std::function<void(GameWrapper*)> action) { gameLoop_.Execute(std::move(action)); }

// Nothing is played: the file's size is looked up and reported, and the path is recorded. A call
// from the wrong thread or for a file that cannot be found is reported but still recorded, so the
// list holds requests, not successes.
void StandinBackend::PlayReplay(const std::wstring& path) {
    const std::filesystem::path replay = standin::PathFromWide(path);
    if (!gameLoop_.OnGameThread()) {
        console_.WriteLine(fmt::format("Error: PlayReplay called outside the game thread, for {}", replay.u8string()));
    }
    std::error_code error;
    // This overload reports failure through error instead of throwing, so a missing file does not
    // send an exception into the plugin.
    const std::uintmax_t size = std::filesystem::file_size(replay, error);
    if (error) {
        console_.WriteLine(fmt::format("Playing replay {} failed: {}", replay.u8string(), error.message()));
    } else {
        console_.WriteLine(fmt::format("Playing replay {} ({} bytes)", replay.u8string(), size));
    }
    std::lock_guard lock(playedMutex_);
    played_.push_back(replay);
}

void StandinBackend::RegisterDrawable(std::function<void(CanvasWrapper)> drawable) {
    gameLoop_.RegisterDrawable(std::move(drawable));
}

void StandinBackend::UnregisterDrawables() { gameLoop_.UnregisterDrawables(); }

void StandinBackend::SendHttpRequest(CurlRequest request, std::wstring targetPath,
                                     std::function<void(int, std::wstring)> onDone) {
    http_.Send(std::move(request), std::move(targetPath), std::move(onDone));
}

std::vector<std::filesystem::path> StandinBackend::PlayedReplays() const {
    // The copy is made under the lock, so the caller can walk through it while PlayReplay adds to
    // the original.
    std::lock_guard lock(playedMutex_);
    return played_;
}

}  // namespace standin_host
