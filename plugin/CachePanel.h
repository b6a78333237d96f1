#pragma once

namespace tarnwick {

class CacheUpkeep;

// The settings panel's line of what the replay cache holds, with its "Clear" button. Game
// thread, inside the panel: it shows the latest summary and never reads the folder itself.
void DrawReplayCacheLine(CacheUpkeep& cache);

}  // namespace tarnwick
