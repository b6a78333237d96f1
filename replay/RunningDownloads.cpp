#include "replay/RunningDownloads.h"

#include <utility>

namespace tarnwick {

RunningDownloads::RunningDownloads(std::size_t limit) : maxDownloads(limit) {}

RunningDownloads::Start RunningDownloads::TryStart(const std::string& trimmedId) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (ids.count(trimmedId) != 0) {
        return Start::kJoined;
    }
    if (ids.size() >= maxDownloads) {
        return Start::kRefused;
    }
    ids.insert(trimmedId);
    return Start::kStarted;
}

void RunningDownloads::Finish(const std::string& trimmedId) {
    const std::lock_guard<std::mutex> lock(mutex);
    ids.erase(trimmedId);
}

RunningDownloads::FinishGuard::FinishGuard(std::shared_ptr<RunningDownloads> runningDownloads,
                                           std::string trimmedId)
    : running(std::move(runningDownloads)), id(std::move(trimmedId)) {}

RunningDownloads::FinishGuard::~FinishGuard() { running->Finish(id); }

}  // namespace tarnwick
