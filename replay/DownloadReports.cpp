/*
 * Holds a download's latest reported total, 0 before the first report.
 */
#include "replay/DownloadReports.h"

namespace tarnwick {

// A later 0 overwrites an earlier size.
void DownloadReports::Report(double total) { lastTotal.store(total, std::memory_order_relaxed); }

double DownloadReports::LastTotal() const { return lastTotal.load(std::memory_order_relaxed); }

}  // namespace tarnwick
