#pragma once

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
    // The player clicked Clear and has not answered yet.
    bool confirmingClear = false;
};

}  // namespace tarnwick
