#pragma once

#include <memory>
#include <optional>
#include <string>

#include "replay/cache/CacheUpkeep.h"

namespace tarnwick {

class CacheLimitSetting;
class ReplayRequests;

// The settings panel's part for the replay cache, below the checkbox and its help: what the
// cache holds, its limit, the list of its replays newest first with Play and Delete, and Clear,
// which asks before it removes anything; then what the last of those did. Game thread only,
// inside the panel: it shows the latest listing and never reads the folder itself, and with
// many replays it draws only the rows in view.
class CachePanel {
public:
    // How many rows of the list are in view at once; the rest scroll.
    static constexpr int kRowsInView = 6;

    void Draw(ReplayRequests& requests, CacheLimitSetting& limit);

private:
    // The list's rows, their Play and Delete, and whether the pointer is over them now.
    void DrawList(const CacheUpkeep::View& view, ReplayRequests& requests);

    // All of it game thread only, as the panel is.

    // The player clicked Clear and has not answered yet.
    bool confirmingClear = false;
    // The listing whose rows are drawn: the latest one, but while the pointer is over the list
    // the one it was over, so that no row moves under it between a press and its release or
    // between two clicks; rows gone since show as deleted.
    std::shared_ptr<const CacheListing> shown;
    // The pointer was over the list, or held one of its buttons, in the frame before.
    bool pointerOnList = false;
    // Dear ImGui's number of the frame that last drew the panel: a gap means it was closed.
    int drawnInFrame = -1;
    // The replay the player asked to delete, until a listing made after the answer comes.
    std::optional<std::string> deleting;
};

}  // namespace tarnwick
