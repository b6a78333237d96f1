/*
 * Keeps a download's latest numbers and the time they last changed, so silence is measured from
 * the last change and not from the last report.
 */
#include "replay/download/DownloadReports.h"

namespace tarnwick {

DownloadReports::DownloadReports(TimePoint started)
    : lastMoved(started.time_since_epoch().count()) {}

void DownloadReports::Report(double total, double received, TimePoint now) {
    // The exchange stores the new number and returns the old one in one step. A first report of 0
    // and 0 equals the initial values, so it does not count as movement.
    const double previousTotal = lastTotal.exchange(total, std::memory_order_relaxed);
    const double previousReceived = lastReceived.exchange(received, std::memory_order_relaxed);
    if (previousTotal != total || previousReceived != received) {
        lastMoved.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    }
}

LastReport DownloadReports::Last() const {
    return {lastTotal.load(std::memory_order_relaxed),
            lastReceived.load(std::memory_order_relaxed)};
}

bool DownloadReports::IsSilent(TimePoint now, std::chrono::steady_clock::duration limit) const {
    const TimePoint moved{TimePoint::duration{lastMoved.load(std::memory_order_relaxed)}};
    return now - moved >= limit;
}

}  // namespace tarnwick
