#include <imgui.h>

#include "plugin/TarnwickReplayPlayer.h"

void TarnwickReplayPlayer::DrawSettingsPanel() {
    if (!activateGameOnDownload) {
        return;  // not loaded yet: there is no setting to show
    }
    ImGui::Checkbox("Activate game on replay download", activateGameOnDownload.get());
    ImGui::Text(
        "Open the tarnwick website while the plugin is running.\n"
        "The website will show new buttons for downloading and playing the replays");
    // A load that failed after the setting was made has made no replay requests.
    if (replayRequests) {
        cachePanel.Draw(*replayRequests, cacheLimit);
    }
}

std::string TarnwickReplayPlayer::GetPanelTitle() { return "Tarnwick Replay Viewer"; }

void TarnwickReplayPlayer::SetUiContext(std::uintptr_t context) {
    ImGui::SetCurrentContext(reinterpret_cast<ImGuiContext*>(context));
}
