#include "replay/download/DownloadProgress.h"

namespace tarnwick {

void DownloadProgress::Apply(double total, double received) {
    if (total == 0 && received != 0) {
        // Single precision on purpose: twenty steps of 0.05 sum to just above 1, so the
        // twentieth wraps to 0.
        float next = Fraction() + 0.05f;
        if (next > 1.0f) {
            next = 0.f;
        }
        fraction.store(next, std::memory_order_relaxed);
    } else if (total == 0) {
        fraction.store(0.f, std::memory_order_relaxed);
    } else {
        fraction.store(static_cast<float>(received / total), std::memory_order_relaxed);
    }
}

}  // namespace tarnwick
