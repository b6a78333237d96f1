#include "plugin/CachePanel.h"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "plugin/CacheLimitSetting.h"
#include "replay/ReplayRequests.h"
#include "replay/cache/CacheUpkeep.h"
#include "replay/common/ByteSizes.h"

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

// A row whose replay is gone, or going: dimmed, with what became of it where its buttons stood
// and its name where it stood, and nothing to click.
void DrawRowWithoutButtons(const char* state, const ListedReplay& replay, float namesAt) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    ImGui::TextUnformatted(state);
    ImGui::SameLine(namesAt);
    ImGui::TextUnformatted(replay.row.c_str());
    ImGui::PopStyleColor();
}

}  // namespace

// The rows in view only, through the list clipper: a frame with 10,000 replays costs what one
// with a few does. A row is two small buttons and one text, its columns laid out in
// characters: few items, so that the frame stays cheap, and the buttons first, so that a
// narrow window cuts the text rather than them. Texts are drawn unformatted: an id may hold a
// percent sign.
//
// Delete must hit the replay the player pressed it on, never one that moved under the pointer
// since: each row's buttons take their Dear ImGui ids from its replay's id, so a press and its
// release are one button only when they are on one replay, and rows keep their places while
// the pointer is over the list (see shown), so the replay under it stays the one aimed at.
void CachePanel::DrawList(const CacheUpkeep::View& view, ReplayRequests& requests) {
    const CacheListing& listing = *shown;
    const int rows = static_cast<int>(listing.replays.size());
    // Small buttons are no taller than a line of text.
    const float rowHeight = ImGui::GetTextLineHeightWithSpacing();
    const ImGuiStyle& style = ImGui::GetStyle();
    // As high as the rows in view, to the pixel: fewer show without a scroll bar, and of more
    // none shows a sliver under the last in view (the spacing after that one is left out too).
    const int inView = std::min(rows, CachePanel::kRowsInView);
    const float height = rowHeight * static_cast<float>(inView) + style.WindowPadding.y * 2 -
                         style.ItemSpacing.y * (rows > inView ? 2.f : 1.f);
    const bool newerListing = view.listing != shown;
    bool buttonHeld = false;
    if (ImGui::BeginChild("cached replays", ImVec2(0, height), true)) {
        // Rows without buttons keep their names where the others have theirs.
        const float namesAt = ImGui::GetCursorPosX() + ImGui::CalcTextSize("Play").x +
                              ImGui::CalcTextSize("Delete").x + style.FramePadding.x * 4 +
                              style.ItemSpacing.x * 2;
        ImGuiListClipper clipper;
        clipper.Begin(rows, rowHeight);
        while (clipper.Step()) {
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
                const ListedReplay& replay = listing.replays[static_cast<std::size_t>(row)];
                if (deleting == replay.id) {
                    DrawRowWithoutButtons("deleting", replay, namesAt);
                    continue;
                }
                if (newerListing && !view.listing->Holds(replay.id)) {
                    DrawRowWithoutButtons("deleted", replay, namesAt);
                    continue;
                }
                ImGui::PushID(replay.id.data(), replay.id.data() + replay.id.size());
                if (ImGui::SmallButton("Play")) {
                    requests.PlayListedReplay(replay.id);
                }
                buttonHeld = buttonHeld || ImGui::IsItemActive();
                ImGui::SameLine();
                if (view.busy) {
                    ImGui::BeginDisabled();
                }
                if (ImGui::SmallButton("Delete") && requests.Cache().Delete(replay.id)) {
                    deleting = replay.id;
                }
                buttonHeld = buttonHeld || ImGui::IsItemActive();
                if (view.busy) {
                    ImGui::EndDisabled();
                }
                ImGui::SameLine();
                ImGui::TextUnformatted(replay.row.c_str());
                ImGui::PopID();
            }
        }
        pointerOnList =
            buttonHeld || ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    }
    ImGui::EndChild();
}

void CachePanel::Draw(ReplayRequests& requests, CacheLimitSetting& limit) {
    CacheUpkeep& cache = requests.Cache();
    const CacheUpkeep::View view = cache.Look();
    // A panel closed and opened again has had nothing under the pointer meanwhile.
    const int frame = ImGui::GetFrameCount();
    if (frame != drawnInFrame + 1) {
        pointerOnList = false;
    }
    drawnInFrame = frame;
    if (!pointerOnList && shown != view.listing) {
        if (shown) {
            cache.LetGo(std::move(shown));
        }
        shown = view.listing;
    }
    if (view.settled) {
        deleting.reset();
    }
    pointerOnList = false;  // until the list, if drawn, finds it there
    // Unformatted: the folder's name may hold a percent sign.
    ImGui::TextUnformatted(SummaryLine(view, cache.Folder().u8string()).c_str());
    DrawLimitField(limit);
    if (shown && !shown->replays.empty()) {
        DrawList(view, requests);
    }
    const bool empty = !view.listing || view.listing->replays.empty();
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
    // The trim waits for the next download: the player is told before it comes. Below the
    // buttons, as it comes and goes with the cache's size: above them it would move them under
    // the pointer, between the two clicks of a double-click on a Delete that brings the cache
    // under its limit.
    const std::uintmax_t limitBytes =
        std::uintmax_t{limit.Megabytes()} * CacheLimitSetting::kBytesPerMegabyte;
    if (view.listing && limitBytes > 0 && view.listing->summary.bytes > limitBytes) {
        ImGui::TextUnformatted(
            fmt::format("Over the limit of {}: the oldest replays go after the next download",
                        ReadableSize(limitBytes))
                .c_str());
    }
    if (view.outcome) {
        ImGui::PushTextWrapPos(0.f);
        ImGui::TextUnformatted(view.outcome->c_str());
        ImGui::PopTextWrapPos();
    }
}

}  // namespace tarnwick
