#pragma once

#include <string>
#include <string_view>

// What the plugin's settings panel is expected to show.
inline const std::string kPanelTitle = "Tarnwick Replay Viewer";
inline const std::string kActivationSetting = "tarnwick_replay_player_bring_to_frong";
inline const std::string kHelpSecondLine =
    "The website will show new buttons for downloading and playing the replays";
// The setting's part of the panel as Dear ImGui logs it: the checkbox with its state, then the
// help text's lines. The replay cache's line and button follow it.
inline std::string SettingText(bool ticked) {
    return std::string(ticked ? "[x]" : "[ ]") + " Activate game on replay download\n" +
           "Open the tarnwick website while the plugin is running.\n" + kHelpSecondLine + "\n";
}

// The start of a panel's logged text, as long as the expected text: compared with it, a failure
// shows the difference.
inline std::string_view StartOf(const std::string& text, const std::string& expected) {
    return std::string_view(text).substr(0, expected.size());
}
