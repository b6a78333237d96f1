/*
 * Turns the course of a replay request into text rows for the page that asked. Progress passes a
 * rate limit kept in a ring of send times; figures that come too early wait for SendHeldProgress.
 * The end row goes out once per sharing request and is kept for late joiners. Progress and end
 * state have a mutex each.
 */
#include "replay/RequestReport.h"

#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "replay/ProtocolToken.h"

namespace tarnwick {

namespace {

std::string Size(double bytes) {
    return bytes > 0 ? std::to_string(static_cast<std::uintmax_t>(bytes)) : "unknown";
}

}  // namespace

RequestReport::RequestReport(ReportTarget target, const std::string& trimmedId, Clock steadyClock)
    : send(std::move(target.send)),
      connection(target.connection),
      idToken(ProtocolToken(trimmedId)),
      clock(std::move(steadyClock)) {}

void RequestReport::Started(double total) const { Send(fmt::format("started {}", Size(total))); }

void RequestReport::Progress(double received, double total) {
    const std::lock_guard<std::mutex> lock(progressMutex);
    const auto now = clock();
    // Stored before the bounds are checked, so newer figures replace held ones and only the latest
    // go out.
    latestReceived = received;
    latestTotal = total;
    progressHeld = !MaySendProgress(now);
    if (!progressHeld) {
        SendLatestProgress(now);
    }
}

void RequestReport::SendHeldProgress() {
    const std::lock_guard<std::mutex> lock(progressMutex);
    const auto now = clock();
    if (progressHeld && MaySendProgress(now)) {
        progressHeld = false;
        SendLatestProgress(now);
    }
}

bool RequestReport::MaySendProgress(std::chrono::steady_clock::time_point now) const {
    // The slot before nextSlot holds the newest row: with nextSlot 0 that is (0 + 4 - 1) % 4 = 3.
    // After rows at 0, 250, 500 and 750 ms, one at 1000 ms is held and one at 1001 ms goes.
    const auto& last =
        progressSent[(nextSlot + kProgressRowsPerSecond - 1) % kProgressRowsPerSecond];
    const auto& oldest = progressSent[nextSlot];
    // Rows a quarter of a second apart would put a fifth one at the very end of the second
    // that began with the first.
    return (!last || now - *last >= kProgressInterval) &&
           (!oldest || now - *oldest > std::chrono::seconds(1));
}

void RequestReport::SendLatestProgress(std::chrono::steady_clock::time_point now) {
    progressSent[nextSlot] = now;
    nextSlot = (nextSlot + 1) % kProgressRowsPerSecond;
    // A negative double cast to an unsigned type is undefined, so it becomes 0 first.
    const double whole = latestReceived > 0 ? latestReceived : 0;
    Send(fmt::format("progress {} {}", static_cast<std::uintmax_t>(whole), Size(latestTotal)));
}

void RequestReport::JoinedAgain() {
    // Under the lock a request is either counted before End reads the count or finds the end row
    // here, so it is told exactly once.
    const std::lock_guard<std::mutex> lock(endMutex);
    if (endRow) {
        Send(*endRow);
    } else {
        ++requests;
    }
}

void RequestReport::Playing(bool fromCache) {
    End(fromCache ? "playing cached" : "playing downloaded");
}

void RequestReport::Failed(RequestFailure failure, int status) {
    End(fmt::format("failed {} {}", ReasonWord(failure),
                    status > 0 ? std::to_string(status) : std::string("-")));
}

void RequestReport::End(std::string row) {
    const std::lock_guard<std::mutex> lock(endMutex);
    for (std::size_t request = 0; request < requests; ++request) {
        Send(row);
    }
    endRow = std::move(row);
}

void RequestReport::Send(const std::string& what) const {
    send(fmt::format("tarnwick_viewer_report {} {}", idToken, what));
}

}  // namespace tarnwick
