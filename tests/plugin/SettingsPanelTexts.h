#pragma once

#include <string>

// What the plugin's settings panel is expected to show.
inline const std::string kPanelTitle = "Tarnwick Replay Viewer";
inline const std::string kActivationSetting = "tarnwick_replay_player_bring_to_frong";
inline const std::string kHelpSecondLine =
    "The website will show new buttons for downloading and playing the replays";
// The panel as Dear ImGui logs it: the checkbox with its state, then the help text's lines.
inline std::string PanelText(bool ticked) {
    return std::string(ticked ? "[x]" : "[ ]") + " Activate game on replay download\n" +
           "Open the tarnwick website while the plugin is running.\n" + kHelpSecondLine + "\n";
}
