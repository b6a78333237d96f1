/*
 * Draws the plugin's settings panel without a window and checks its logged text, its check mark
 * and the place of its lines. The fixture loads the plugin against a recording host and gives the
 * panel the test's Dear ImGui context, which must happen before the first draw. The tests then
 * drive the panel with Draw and Click. They watch the setting from two sides, the bound boolean
 * and the console variable, because a click changes the first and leaves the second.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "HeadlessUi.h"
#include "LoadedPlugin.h"
#include "RecordingHost.h"
#include "SettingsPanelTexts.h"

namespace {

// The loaded plugin's panel, drawn into a context the test holds as a host would.
class SettingsPanelTest : public ::testing::Test {
protected:
    // The interface takes the context as an integer, hence the cast. By the time this body runs,
    // all members exist, even ui, which is declared last.
    SettingsPanelTest() { panel.SetUiContext(reinterpret_cast<std::uintptr_t>(ui.Context())); }

    PanelFrame Draw() {
        return ui.Draw(panel.GetPanelTitle(), [this] { panel.DrawSettingsPanel(); });
    }
    // The point comes from the checkboxCentre of a frame drawn earlier, so that frame must show
    // the panel in the same place.
    void Click(ImVec2 point) {
        ui.Click(
            panel.GetPanelTitle(), [this] { panel.DrawSettingsPanel(); }, point);
    }
    // Reads the boolean bound to the console variable, not the variable's text: after a click the
    // two differ.
    bool Setting() const { return *host.BoundFlags(kActivationSetting).at(0); }

    // The order of these members matters: the host must exist before the plugin loads and outlive
    // it, and panel refers into loaded.
    RecordingHost host;
    LoadedPlugin loaded;
    Ostrel::Plugin::PluginSettingsWindow& panel = loaded.Plugin();
    HeadlessUi ui;
};

TEST_F(SettingsPanelTest, ShowsTheSettingTickedAndTheHelpOnTwoLines) {
    const PanelFrame frame = Draw();
    EXPECT_EQ(StartOf(frame.text, SettingText(true)), SettingText(true));
    EXPECT_TRUE(frame.checkMarkDrawn);
    // The help text is two lines, one under the other, and what follows comes below both. The
    // window is narrower than them: only their starts are drawn.
    const std::vector<DrawnLine> lines = ui.DrawnLines();
    // Top of the first drawn line that begins with the given text. A miss is recorded as a failure
    // and gives 0, so the test runs on.
    const auto top = [&lines](const std::string& start) {
        for (const DrawnLine& line : lines) {
            if (line.text.rfind(start, 0) == 0) {
                return line.top;
            }
        }
        ADD_FAILURE() << "no drawn line starts with " << start;
        return 0.f;
    };
    // Dear ImGui puts ItemSpacing.y between separate items. A gap of exactly one line height
    // therefore shows the two help lines to be one item, and the larger gap below them shows a new
    // one.
    const float step = ImGui::GetTextLineHeight();
    EXPECT_EQ(top("The website will show") - top("Open the tarnwick website"), step);
    EXPECT_EQ(top("Replay cache:") - top("The website will show"),
              step + ImGui::GetStyle().ItemSpacing.y);
}

TEST_F(SettingsPanelTest, ClickFlipsTheSettingAndLeavesTheConsoleVariable) {
    // Both clicks use this point, so the box must stay where it is when the setting flips.
    const ImVec2 box = Draw().checkboxCentre;
    Click(box);
    EXPECT_FALSE(Setting());
    EXPECT_EQ(host.GetCvarValue(kActivationSetting), "1");
    PanelFrame frame = Draw();
    EXPECT_EQ(StartOf(frame.text, SettingText(false)), SettingText(false));
    EXPECT_FALSE(frame.checkMarkDrawn);

    Click(box);
    EXPECT_TRUE(Setting());
    EXPECT_EQ(host.GetCvarValue(kActivationSetting), "1");
    EXPECT_TRUE(Draw().checkMarkDrawn);
}

TEST_F(SettingsPanelTest, ConsoleVariableShowsOnTheNextFrame) {
    // The way opposite to a click: the console changes the variable, and the next draw must show
    // it without any input to the panel.
    host.SetCvar(kActivationSetting, "0");
    PanelFrame frame = Draw();
    EXPECT_EQ(StartOf(frame.text, SettingText(false)), SettingText(false));
    EXPECT_FALSE(frame.checkMarkDrawn);

    host.SetCvar(kActivationSetting, "1");
    frame = Draw();
    EXPECT_EQ(StartOf(frame.text, SettingText(true)), SettingText(true));
    EXPECT_TRUE(frame.checkMarkDrawn);
}

TEST_F(SettingsPanelTest, TitleIsTheSameWhateverTheState) {
    // onLoad is not called on this one, so its title cannot come from anything made while loading.
    TarnwickReplayPlayer neverLoaded;
    EXPECT_EQ(static_cast<Ostrel::Plugin::PluginSettingsWindow&>(neverLoaded).GetPanelTitle(),
              kPanelTitle);
    EXPECT_EQ(panel.GetPanelTitle(), kPanelTitle);
    host.SetCvar(kActivationSetting, "0");
    EXPECT_EQ(panel.GetPanelTitle(), kPanelTitle);
    Click(Draw().checkboxCentre);
    EXPECT_EQ(panel.GetPanelTitle(), kPanelTitle);
}

// A load that fails after the setting is made leaves no replay requests, and so no cache line:
// the panel shows what there is.
TEST(SettingsPanelAfterAFailedLoadTest, ShowsTheSettingAndNoCacheLine) {
    RecordingHost host;
    TarnwickReplayPlayer plugin(0);
    plugin.consoleManager = std::make_shared<CVarManagerWrapper>();
    plugin.gameFacade = std::make_shared<GameWrapper>();
    host.ThrowFrom("Execute");  // the site setting's first read is queued through it
    EXPECT_THROW(plugin.onLoad(), std::runtime_error);
    host.ThrowFrom("");

    HeadlessUi ui;
    Ostrel::Plugin::PluginSettingsWindow& panel = plugin;
    panel.SetUiContext(reinterpret_cast<std::uintptr_t>(ui.Context()));
    const PanelFrame frame =
        ui.Draw(panel.GetPanelTitle(), [&panel] { panel.DrawSettingsPanel(); });
    EXPECT_EQ(StartOf(frame.text, SettingText(true)), SettingText(true));
    EXPECT_EQ(frame.text.find("Replay cache"), std::string::npos) << frame.text;
}

TEST_F(SettingsPanelTest, TakesTheHostsContextAsTheCurrentOne) {
    HeadlessUi other;  // becomes current
    // Without this the last check would pass even if SetUiContext switched nothing.
    ASSERT_EQ(ImGui::GetCurrentContext(), other.Context());
    // The fixture's constructor has already handed over this same context; giving it again must
    // still make it current.
    panel.SetUiContext(reinterpret_cast<std::uintptr_t>(ui.Context()));
    EXPECT_EQ(ImGui::GetCurrentContext(), ui.Context());
}

}  // namespace
