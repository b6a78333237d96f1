#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "HeadlessUi.h"
#include "HostedPlugin.h"
#include "RecordingHost.h"
#include "SettingsPanelTexts.h"
#include "SharedLibrary.h"
#include "plugin/TarnwickReplayPlayer.h"

namespace {

using DeleteMeFunction = void (*)();

// The built library, loaded as a host loads it: the panel's Dear ImGui is the library's own
// copy, which draws into the host's context once the host hands it over.
TEST(SettingsPanelLibraryTest, BuiltPluginDrawsItsPanelIntoTheHostsContext) {
    SharedLibrary library(TARNWICK_PLUGIN_LIBRARY);
    ASSERT_TRUE(library.IsLoaded()) << library.Error();
    // Made after the library and so gone before it: the host's binding holds the plugin's
    // boolean, whose owner's code is in the library.
    RecordingHost host;
    HeadlessUi ui;
    const auto getPluginOfLibrary =
        reinterpret_cast<GetPluginFunction>(library.Symbol("getPlugin"));
    const auto deleteMeOfLibrary = reinterpret_cast<DeleteMeFunction>(library.Symbol("deleteMe"));
    ASSERT_NE(getPluginOfLibrary, nullptr);
    ASSERT_NE(deleteMeOfLibrary, nullptr);

    Ostrel::Plugin::OstrelPlugin& plugin = LoadAsTheHostDoes(getPluginOfLibrary);
    EXPECT_TRUE(host.WaitForLine("Local websocket server: Listening on 20452."));
    // The settings-panel face of the object; only its virtual functions are called.
    Ostrel::Plugin::PluginSettingsWindow& panel = static_cast<TarnwickReplayPlayer&>(plugin);
    panel.SetUiContext(reinterpret_cast<std::uintptr_t>(ui.Context()));
    const auto drawPanel = [&panel] { panel.DrawSettingsPanel(); };

    const PanelFrame ticked = ui.Draw(panel.GetPanelTitle(), drawPanel);
    EXPECT_EQ(StartOf(ticked.text, SettingText(true)), SettingText(true));
    EXPECT_TRUE(ticked.checkMarkDrawn);
    ui.Click(kPanelTitle, drawPanel, ticked.checkboxCentre);
    const PanelFrame unticked = ui.Draw(kPanelTitle, drawPanel);
    EXPECT_EQ(StartOf(unticked.text, SettingText(false)), SettingText(false));
    EXPECT_FALSE(unticked.checkMarkDrawn);
    EXPECT_EQ(host.GetCvarValue(kActivationSetting), "1");

    deleteMeOfLibrary();
}

}  // namespace
