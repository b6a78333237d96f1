#pragma once

#include <atomic>

namespace tarnwick {

// What the host has reported of one download so far, for its completion to judge the file by.
class DownloadReports {
public:
    // One progress report's total: the size expected, 0 or less while none is announced.
    void Report(double total);
    // The total of the last report: the size the site announced, when it is above 0.
    double LastTotal() const;

private:
    // Written by the download's progress closure on HTTP threads, read by its completion on an
    // HTTP thread, which the host calls after the last report: one relaxed atomic, read whole.
    std::atomic<double> lastTotal{0};
};

}  // namespace tarnwick
