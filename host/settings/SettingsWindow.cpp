#include "host/settings/SettingsWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>

#include <imgui.h>
#include <imgui_internal.h>

#include "ostrel/OstrelPlugin.h"

namespace standin_host {

namespace {

// Around the window as it first opens, a 32nd of the screen's width on either side.
constexpr float kMarginShare = 1.f / 32.f;
// Room for a plugin's panel of a dozen lines and a short list, as the game's window gives.
constexpr float kHeight = 340.f;

std::string FailureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an exception of unknown type";
    }
}

}  // namespace

SettingsWindow::SettingsWindow(ConsoleOutput& output)
    : console(output), context(ImGui::CreateContext()), lastFrame(Clock::now()) {
    // Made before the game thread draws it, and destroyed after: only then do other threads
    // touch the context.
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the window starts where it always does, and no file is left behind
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    for (int key = 0; key < ImGuiKey_COUNT; ++key) {
        io.KeyMap[key] = key;  // the window systems post Dear ImGui's keys themselves
    }
    font = FontAtlasTexture();
    io.Fonts->SetTexID(&font);
}

SettingsWindow::~SettingsWindow() { ImGui::DestroyContext(context); }

void SettingsWindow::Open() { SetOpen(true); }

void SettingsWindow::Close() { SetOpen(false); }

void SettingsWindow::Toggle() { SetOpen(!open.load()); }

void SettingsWindow::SetOpen(bool wanted) {
    if (open.exchange(wanted) == wanted) {
        console.WriteLine(wanted ? "The settings window is open already"
                                 : "The settings window is closed already");
        return;
    }
    console.WriteLine(wanted ? "Settings window opened" : "Settings window closed");
}

void SettingsWindow::Post(const UiEvent& event) {
    if (!open.load()) {
        return;
    }
    std::lock_guard lock(inputMutex);
    if (queued.size() < kMaxQueuedEvents) {
        queued.push_back(event);
    }
}

void SettingsWindow::Click(float x, float y) {
    Post(UiEvent::MouseMove(x, y));
    Post(UiEvent::MouseButton(0, true));
    Post(UiEvent::MouseButton(0, false));
}

void SettingsWindow::SetPanel(Ostrel::Plugin::PluginSettingsWindow* panel) {
    shownPanel = nullptr;
    panelTitle.clear();
    panelFailed = false;
    if (panel != nullptr) {
        panel->SetUiContext(reinterpret_cast<std::uintptr_t>(context));
        panelTitle = panel->GetPanelTitle();
        shownPanel = panel;
    }
}

void SettingsWindow::TakeInput() {
    // Dear ImGui reads the mouse and keys as states once a frame: of a press and its release in
    // one frame it would see neither. So a frame takes input up to the first change of a button
    // or key, and a move and the press that follows it go to frames of their own, so that what
    // is pressed is hovered first, as with a real mouse.
    ImGuiIO& io = ImGui::GetIO();
    std::lock_guard lock(inputMutex);
    bool moved = false;
    while (!queued.empty()) {
        const UiEvent event = queued.front();
        const bool press =
            event.kind == UiEvent::Kind::kMouseButton || event.kind == UiEvent::Kind::kKey;
        if (press && moved) {
            return;
        }
        queued.pop_front();
        switch (event.kind) {
            case UiEvent::Kind::kMouseMove:
                io.MousePos = ImVec2(event.x, event.y);
                moved = true;
                break;
            case UiEvent::Kind::kMouseButton:
                if (event.code >= 0 && event.code < IM_ARRAYSIZE(io.MouseDown)) {
                    io.MouseDown[event.code] = event.down;
                }
                return;
            case UiEvent::Kind::kMouseWheel:
                io.MouseWheel += event.y;
                break;
            case UiEvent::Kind::kKey:
                if (event.code >= 0 && event.code < ImGuiKey_COUNT) {
                    io.KeysDown[event.code] = event.down;
                }
                return;
            case UiEvent::Kind::kText:
                io.AddInputCharacter(event.character);
                break;
        }
    }
}

void SettingsWindow::Draw(Framebuffer& screen) {
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize =
        ImVec2(static_cast<float>(screen.Width()), static_cast<float>(screen.Height()));
    const Clock::time_point now = Clock::now();
    io.DeltaTime = std::max(1e-4f, std::chrono::duration<float>(now - lastFrame).count());
    lastFrame = now;
    TakeInput();

    ImGui::NewFrame();
    const float margin = std::floor(io.DisplaySize.x * kMarginShare);
    ImGui::SetNextWindowPos(ImVec2(margin, margin), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x - 2 * margin, kHeight),
                             ImGuiCond_FirstUseEver);
    bool keepOpen = true;
    bool windowEnded = false;
    if (ImGui::Begin(kTitle, &keepOpen)) {
        if (shownPanel == nullptr) {
            ImGui::TextUnformatted("No loaded plugin has a settings panel");
        } else {
            windowEnded = !DrawPanel();
        }
    }
    if (!windowEnded) {
        ImGui::End();
    }
    ImGui::Render();
    DrawUi(*ImGui::GetDrawData(), font, screen);
    if (!keepOpen) {
        SetOpen(false);
    }
}

bool SettingsWindow::DrawPanel() {
    // The plugin's title is shown as it is: "###" keeps any "##" in it from being read as an id.
    // A header pushes nothing that the panel could leave unbalanced by failing.
    const std::string header = panelTitle + "###panel";
    if (!ImGui::CollapsingHeader(header.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
        return true;
    }
    if (panelFailed) {
        ImGui::TextUnformatted("This panel failed; see the console.");
        return true;
    }
    try {
        shownPanel->DrawSettingsPanel();
    } catch (...) {
        panelFailed = true;
        console.WriteLine("Settings window: the panel \"" + panelTitle + "\" threw: " +
                          FailureText(std::current_exception()) + "; it is not drawn again");
        // Whatever the panel began and did not end, and the window around it, are ended here,
        // so that the frame stays whole.
        ImGui::ErrorCheckEndFrameRecover(nullptr);
        return false;
    }
    return true;
}

}  // namespace standin_host
