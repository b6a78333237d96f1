#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "replay/RequestFailure.h"

namespace tarnwick {

// Where a page that asked for reports gets them: its connection.
struct ReportTarget {
    // Sends one text frame to the page; any thread, and harmless once the page has gone.
    std::function<void(std::string text)> send;
    // Which connection it is, to tell two requests of one page apart from two pages' requests.
    const void* connection = nullptr;

    explicit operator bool() const { return static_cast<bool>(send); }
};

// What one request of a page that asked for them is told as it goes on, one text frame each:
//   tarnwick_viewer_report ID started TOTAL|unknown
//   tarnwick_viewer_report ID progress RECEIVED TOTAL|unknown   (at most 4 in any second)
//   tarnwick_viewer_report ID playing cached|downloaded
//   tarnwick_viewer_report ID failed REASON STATUS|-
// ID is the trimmed id as a protocol token; sizes are in bytes. Nothing secret goes out: the
// download token never does. Called on the server thread, HTTP threads and the game thread.
class RequestReport {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Progress rows go at most kProgressRowsPerSecond in any second, and never closer than
    // kProgressInterval to each other.
    static constexpr std::size_t kProgressRowsPerSecond = 4;
    static constexpr std::chrono::milliseconds kProgressInterval{250};

    RequestReport(ReportTarget target, const std::string& trimmedId, Clock steadyClock);

    const void* Connection() const { return connection; }
    // Another request of the same page for the same replay: it shares this report, and is told
    // how it ends as one more row, at once where it has ended already. Any thread.
    void JoinedAgain();

    void Started(double total) const;
    // Sent when the bounds on progress rows allow it now, else held back, to go with
    // SendHeldProgress once they do.
    void Progress(double received, double total);
    // Sends the latest progress held back, once the bounds allow it: a download that stops
    // reporting (it stalls, or its last bytes came within the interval) must not leave the
    // page with old figures.
    void SendHeldProgress();
    // One row for each request that shares the report.
    void Playing(bool fromCache);
    // status: the completion's HTTP status, or 0 where there is none. One row for each request
    // that shares the report.
    void Failed(RequestFailure failure, int status);

private:
    void Send(const std::string& what) const;
    // Sends the end row once for each request that shares the report, and keeps it for those
    // that join later.
    void End(std::string row);
    // Under progressMutex.
    bool MaySendProgress(std::chrono::steady_clock::time_point now) const;
    void SendLatestProgress(std::chrono::steady_clock::time_point now);

    const std::function<void(std::string text)> send;
    const void* const connection;
    // The id as the rows show it, made once.
    const std::string idToken;
    const Clock clock;
    // How many requests of the page share the report, and the row that ended them: requests
    // join on the server thread, and the end comes from the server thread, an HTTP thread or the
    // game thread. Taken after the running downloads' lock where both are held.
    std::mutex endMutex;
    std::size_t requests = 1;
    std::optional<std::string> endRow;
    // The progress of a download comes from HTTP threads, one report at a time or, on some
    // host, at once, and what was held back goes from the game thread. Rows are sent under the
    // lock, so that they leave in the order of their figures.
    std::mutex progressMutex;
    // When the last progress rows were sent, the oldest at nextSlot once all are taken. The
    // time is read under the lock, so that a row never leaves later than the time it counts
    // for.
    std::array<std::optional<std::chrono::steady_clock::time_point>, kProgressRowsPerSecond>
        progressSent;
    std::size_t nextSlot = 0;
    // The latest figures, and whether they wait to be sent.
    double latestReceived = 0;
    double latestTotal = 0;
    bool progressHeld = false;
};

}  // namespace tarnwick
