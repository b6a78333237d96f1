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

// The limit is taken when the player presses Enter, not at each key: a stored download trims
// the cache to it, and "2048" typed over "4096" would pass through 2, 20 and 204 MB.
void DrawLimitField(CacheLimitSetting& limit) {
    int megabytes = static_cast<int>(limit.Megabytes());
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 10);
    if (ImGui::InputInt("Cache limit in MB (0: no limit)", &megabytes, 256, 1024,
                        ImGuiInputTextFlags_EnterReturnsTrue)) {
        limit.SetMegabytes(static_cast<std::uint32_t>(std::max(megabytes, 0)));
    }
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip(
            "Type a number and press Enter, or use - and +. After each download the oldest\n"
            "replays are removed while the cache holds more. Set here, it holds until the\n"
            "plugin is loaded again; to keep it, set the console variable\n"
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
    // As high as the rows in view, to the pixel: fewer show without a scroll bar, and of more
    // none shows a sliver under the last in view (the spacing after that one is left out too).
    const int inView = std::min(rows, CachePanel::kRowsInView);
    const float height = rowHeight * static_cast<float>(inView) + style.WindowPadding.y * 2 -
                         style.ItemSpacing.y * (rows > inView ? 2.f : 1.f);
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
    // The trim waits for the next download: the player is told before it comes.
    const std::uintmax_t limitBytes =
        std::uintmax_t{limit.Megabytes()} * CacheLimitSetting::kBytesPerMegabyte;
    if (view.listing && limitBytes > 0 && view.listing->summary.bytes > limitBytes) {
        ImGui::TextUnformatted(
            fmt::format("Over the limit of {}: the oldest replays go after the next download",
                        ReadableSize(limitBytes))
                .c_str());
    }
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
        ImGui::TextUnformatted(fmt::format("Remove all {} cached {} ({})?", summary.replays,
                                           summary.replays == 1 ? "replay" : "replays",
                                           ReadableSize(summary.bytes))
                                   .c_str());
        // A Delete clicked meanwhile runs first.
        ImGui::BeginDisabled(view.busy);
        if (ImGui::Button("Remove all")) {
            cache.Clear();
            confirmingClear = false;
        }
        ImGui::EndDisabled();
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
