#include "plugin/CachePanel.h"

#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "replay/ByteSizes.h"
#include "replay/CacheUpkeep.h"

namespace tarnwick {

namespace {

std::string CacheLine(const CacheUpkeep::View& view, const std::string& folder) {
    if (!view.summary) {
        return fmt::format("Replay cache: counting the replays in {}", folder);
    }
    const std::size_t replays = view.summary->replays;
    return fmt::format("Replay cache: {} {}, {}, in {}", replays,
                       replays == 1 ? "replay" : "replays", ReadableSize(view.summary->bytes),
                       folder);
}

}  // namespace

void DrawReplayCacheLine(CacheUpkeep& cache) {
    const CacheUpkeep::View view = cache.Look();
    // Unformatted: the folder's name may hold a percent sign.
    ImGui::TextUnformatted(CacheLine(view, cache.Folder().u8string()).c_str());
    // Under the line, not beside it: a long folder name would push it out of a narrow window.
    ImGui::BeginDisabled(view.clearing);
    if (ImGui::Button("Clear")) {
        cache.Clear();
    }
    ImGui::EndDisabled();
}

}  // namespace tarnwick
