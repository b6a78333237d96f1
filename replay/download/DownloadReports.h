#pragma once

#include <atomic>
#include <chrono>

namespace tarnwick {

// The numbers of a download's last progress report. A client that decodes the response
// (Content-Encoding) counts both in the bytes that came over the network, not in those it
// wrote to the file.
struct LastReport {
    double total = 0;  // the size the site announced, when it is above 0
    double received = 0;
};

// What the host has reported of one download so far: the numbers its completion judges the file
// by, and when the download last moved, which tells a stalled download from a slow one.
class DownloadReports {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // A download that has reported nothing yet moved when it started.
    explicit DownloadReports(TimePoint started);

    // One progress report at the time now: total expected (0 or less while none is announced)
    // and received. Only a report whose numbers differ from the last one is progress: a client
    // may report the same numbers again and again while nothing arrives.
    void Report(double total, double received, TimePoint now);
    LastReport Last() const;
    // Whether nothing has moved for the time limit, up to now.
    bool IsSilent(TimePoint now, std::chrono::steady_clock::duration limit) const;

private:
    // Written by the download's progress closure on HTTP threads; read by its completion on an
    // HTTP thread, which the host calls after the last report, by the server thread and by the
    // game thread, which judge its silence: relaxed atomics, each read whole. Two reports at
    // once, should a host make them, only race over which of two close times is kept.
    std::atomic<double> lastTotal{0};
    std::atomic<double> lastReceived{0};
    std::atomic<TimePoint::rep> lastMoved;
};

}  // namespace tarnwick
