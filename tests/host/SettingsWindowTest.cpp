// The host's settings window with a panel of a plugin's, drawn into a real picture: what it
// shows, how clicks reach the panel, and a panel that fails.
#include <cstdint>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "ConsoleCapture.h"
#include "ScreenText.h"
#include "host/settings/SettingsWindow.h"
#include "ostrel/OstrelPlugin.h"

namespace {

using standin_host::Framebuffer;
using standin_host::SettingsWindow;

// A plugin's panel: one checkbox, drawn with the context the host hands it.
class CheckboxPanel : public Ostrel::Plugin::PluginSettingsWindow {
public:
    void DrawSettingsPanel() override {
        if (fails) {
            ImGui::BeginChild("left open");  // what a failing panel may leave behind
            throw std::runtime_error("out of paint");
        }
        ImGui::Checkbox("Tick me", &ticked);
    }
    std::string GetPanelTitle() override { return "Checkbox Panel"; }
    void SetUiContext(std::uintptr_t context) override {
        givenContext = context;
        ImGui::SetCurrentContext(reinterpret_cast<ImGuiContext*>(context));
    }

    bool ticked = false;
    bool fails = false;
    std::uintptr_t givenContext = 0;
};

class SettingsWindowTest : public ::testing::Test {
protected:
    SettingsWindowTest() { settings.SetPanel(&panel); }

    Framebuffer Frame() {
        Framebuffer screen(640, 360);
        screen.Fill({22, 27, 38, 255});
        settings.Draw(screen);
        return screen;
    }

    // Enough frames for every queued event: a click takes three.
    Framebuffer Frames(int count) {
        Framebuffer screen = Frame();
        for (int i = 1; i < count; ++i) {
            screen = Frame();
        }
        return screen;
    }

    ConsoleCapture capture;
    SettingsWindow settings{capture.Console()};
    CheckboxPanel panel;
};

TEST_F(SettingsWindowTest, ShowsThePanelUnderItsTitleWhileOpen) {
    EXPECT_NE(panel.givenContext, 0u);
    EXPECT_FALSE(settings.Shown());
    settings.Toggle();
    EXPECT_TRUE(settings.Shown());
    const Framebuffer shown = Frames(2);
    EXPECT_TRUE(FindScreenText(shown, SettingsWindow::kTitle));
    EXPECT_TRUE(FindScreenText(shown, "Checkbox Panel"));
    EXPECT_TRUE(FindScreenText(shown, "Tick me"));
    settings.Toggle();
    EXPECT_FALSE(settings.Shown());
    EXPECT_EQ(capture.Lines(),
              (std::vector<std::string>{"Settings window opened", "Settings window closed"}));

    settings.SetPanel(nullptr);
    settings.Open();
    const Framebuffer withoutPanel = Frames(2);
    EXPECT_FALSE(FindScreenText(withoutPanel, "Tick me"));
    EXPECT_TRUE(FindScreenText(withoutPanel, "No loaded plugin has a settings panel"));
}

TEST_F(SettingsWindowTest, AClickOnTheCheckboxTicksItOnlyWhileTheWindowIsOpen) {
    settings.Open();
    const auto label = FindScreenText(Frames(2), "Tick me");
    ASSERT_TRUE(label);
    // The box is left of its label, as tall as a frame (19 pixels), 4 pixels apart.
    const float boxX = static_cast<float>(label->x) - 4.f - 9.5f;
    const float boxY = static_cast<float>(label->y) + 6.5f;

    settings.Click(boxX, boxY);
    Frames(4);
    EXPECT_TRUE(panel.ticked);
    settings.Click(boxX + 60.f, boxY + 100.f);  // beside it: nothing
    Frames(4);
    EXPECT_TRUE(panel.ticked);

    settings.Close();
    settings.Click(boxX, boxY);
    settings.Open();
    Frames(4);
    EXPECT_TRUE(panel.ticked) << "a click made while the window was closed went nowhere";
}

TEST_F(SettingsWindowTest, APanelThatThrowsIsReportedOnceAndTheWindowGoesOn) {
    panel.fails = true;
    settings.Open();
    const Framebuffer shown = Frames(3);
    EXPECT_TRUE(FindScreenText(shown, "This panel failed; see the console."));
    EXPECT_TRUE(FindScreenText(shown, SettingsWindow::kTitle));
    EXPECT_EQ(capture.Lines(),
              (std::vector<std::string>{"Settings window opened",
                                        "Settings window: the panel \"Checkbox Panel\" threw: "
                                        "out of paint; it is not drawn again"}));
}

}  // namespace
