#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include "host/console/ConsoleOutput.h"
#include "host/drawing/ScreenLayer.h"
#include "host/drawing/UiRasterizer.h"
#include "host/settings/UiEvent.h"

struct ImGuiContext;

namespace Ostrel::Plugin {
class PluginSettingsWindow;
}

namespace standin_host {

// The host's settings window: a Dear ImGui window over the game screen that shows the loaded
// plugin's panel, under a header with the plugin's title, drawn on the game thread each frame while
// the window is open, as the game's host does. The host owns the Dear ImGui context and hands
// it to the plugin before the plugin's first panel.
//
// Open, Close, Toggle, Post and Click may be called on any thread; the panel is set and removed,
// and the window drawn, on the game thread only, which alone touches the context.
class SettingsWindow final : public ScreenLayer {
public:
    static constexpr const char* kTitle = "Ostrel Settings";
    // The key of the game window that opens and closes it, as the help and the README name it.
    static constexpr const char* kKeyName = "F2";
    // Input not yet taken by a frame; more is dropped, so that nothing can make it grow.
    static constexpr std::size_t kMaxQueuedEvents = 256;

    explicit SettingsWindow(ConsoleOutput& output);
    ~SettingsWindow() override;
    SettingsWindow(const SettingsWindow&) = delete;
    SettingsWindow& operator=(const SettingsWindow&) = delete;

    // Each says on the console what it did.
    void Open();
    void Close();
    void Toggle();
    bool IsOpen() const { return open.load(); }

    // Input for the window; dropped while it is closed.
    void Post(const UiEvent& event);
    // A click of the left button at a canvas position: move, press, release, each on a frame of
    // its own, as a mouse's would come.
    void Click(float x, float y);

    // Game thread. Gives the plugin the context and shows its panel; null shows none.
    void SetPanel(Ostrel::Plugin::PluginSettingsWindow* panel);

    // ScreenLayer, game thread.
    bool Shown() override { return IsOpen(); }
    void Draw(Framebuffer& screen) override;

private:
    using Clock = std::chrono::steady_clock;

    void SetOpen(bool wanted);
    void TakeInput();
    // False when the panel threw and the frame was recovered, its window ended with it.
    bool DrawPanel();

    ConsoleOutput& console;
    std::atomic<bool> open{false};

    // Guards the queue, written by any thread and taken by the game thread.
    std::mutex inputMutex;
    std::deque<UiEvent> queued;

    // Game thread only.
    ImGuiContext* context;
    UiTexture font;
    Ostrel::Plugin::PluginSettingsWindow* shownPanel = nullptr;
    std::string panelTitle;
    bool panelFailed = false;
    Clock::time_point lastFrame;
};

}  // namespace standin_host
