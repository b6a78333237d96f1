#include "plugin/CachePanel.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "plugin/CacheLimitSetting.h"
#include "replay/ByteSizes.h"
#include "replay/CacheUpkeep.h"
#include "replay/ReplayRequests.h"

namespace tarnwick {

namespace {

std::string SummaryLine(const CacheUpkeep::View& view, const std::string& folder) {
    if (!view.listing) {
        return fmt::format("Replay cache: counting the replays in {}", folder);
    }
    const CacheSummary& summary = view.listing->summary;
    return fmt::format("Replay cache: {} {}, {}, in {}", summary.replays,
                       summary.replays == 1 ? "replay" : "replays", ReadableSize(summary.bytes),
                       folder);
}

void DrawLimitField(CacheLimitSetting& limit) {
    int megabytes = static_cast<int>(limit.Megabytes());
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 10);
    if (ImGui::InputInt("Cache limit in MB (0: no limit)", &megabytes, 256, 1024)) {
        limit.SetMegabytes(static_cast<std::uint32_t>(std::max(megabytes, 0)));
    }
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip(
            "After each download the oldest replays are removed while the cache holds more.\n"
            "Set here, it lasts until the game closes; to keep it, set the console variable\n"
            "tarnwick_replay_player_cache_limit_mb.");
    }
}

// The rows in view only, through the list clipper: a frame with 10,000 replays costs what one
// with a few does. A row is two small buttons and one text, its columns laid out in
// characters: few items, so that the frame stays cheap, and the buttons first, so that a
// narrow window cuts the text rather than them. Texts are drawn unformatted: an id may hold a
// percent sign.
void DrawList(const CacheListing& listing, bool busy, ReplayRequests& requests) {
    const int rows = static_cast<int>(listing.replays.size());
    // Small buttons are no taller than a line of text.
    const float rowHeight = ImGui::GetTextLineHeightWithSpacing();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float height = rowHeight * static_cast<float>(std::min(rows, CachePanel::kRowsInView)) +
                         style.WindowPadding.y * 2 - style.ItemSpacing.y * 2;
    if (ImGui::BeginChild("cached replays", ImVec2(0, height), true)) {
        ImGuiListClipper clipper;
        clipper.Begin(rows, rowHeight);
        while (clipper.Step()) {
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
                const ListedReplay& replay = listing.replays[static_cast<std::size_t>(row)];
                ImGui::PushID(row);
                if (ImGui::SmallButton("Play")) {
                    requests.PlayListedReplay(replay.id);
                }
                ImGui::SameLine();
                if (busy) {
                    ImGui::BeginDisabled();
                }
                if (ImGui::SmallButton("Delete")) {
                    requests.Cache().Delete(replay.id);
                }
                if (busy) {
                    ImGui::EndDisabled();
                }
                ImGui::SameLine();
                ImGui::TextUnformatted(replay.row.c_str());
                ImGui::PopID();
            }
        }
    }
    ImGui::EndChild();
}

}  // namespace

void CachePanel::Draw(ReplayRequests& requests, CacheLimitSetting& limit) {
    CacheUpkeep& cache = requests.Cache();
    const CacheUpkeep::View view = cache.Look();
    // Unformatted: the folder's name may hold a percent sign.
    ImGui::TextUnformatted(SummaryLine(view, cache.Folder().u8string()).c_str());
    DrawLimitField(limit);
    const bool empty = !view.listing || view.listing->replays.empty();
    if (!empty) {
        DrawList(*view.listing, view.busy, requests);
    }
    // Under the list, not beside it: a long folder name would push it out of a narrow window.
    if (!confirmingClear) {
        ImGui::BeginDisabled(view.busy || empty);
        confirmingClear = ImGui::Button("Clear");
        ImGui::EndDisabled();
    } else {
        // The question above its answers: a narrow window would cut a line that held them all.
        const CacheSummary& summary = view.listing->summary;
        ImGui::TextUnformatted(fmt::format("Remove all {} cached replays ({})?", summary.replays,
                                           ReadableSize(summary.bytes))
                                   .c_str());
        if (ImGui::Button("Remove all")) {
            cache.Clear();
            confirmingClear = false;
        }
        ImGui::SameLine();
        if (ImGui::Button("Keep them")) {
            confirmingClear = false;
        }
    }
    if (view.outcome) {
        ImGui::PushTextWrapPos(0.f);
        ImGui::TextUnformatted(view.outcome->c_str());
        ImGui::PopTextWrapPos();
    }
}

}  // namespace tarnwick
