#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

namespace tarnwick {

// The downloads that are running, by replay id: one per id, and a few in all. A page that asks
// again for a replay being downloaded joins that download, so one message of a thousand rows
// costs one transfer; and every transfer holds a file, a socket and an overlay, so how many run
// at once has a bound of its own.
class RunningDownloads {
public:
    enum class Start {
        kStarted,  // the caller runs the download and calls Finish when it ends
        kJoined,   // a download of this id runs already: its end serves this request too
        kRefused,  // as many downloads as allowed run already
    };

    explicit RunningDownloads(std::size_t limit);

    Start TryStart(const std::string& trimmedId);
    // The download of this id has ended, however: a later request starts another.
    void Finish(const std::string& trimmedId);

    std::size_t MaxDownloads() const { return maxDownloads; }

    // Finishes a started download when it goes: a download's completion holds one, so that its
    // id is released however the completion ends, an exception of a host call or of a log line
    // included. An id left counted would make every later request for it join a download that
    // has ended, and a few such ids would refuse every download.
    class FinishGuard {
    public:
        FinishGuard(std::shared_ptr<RunningDownloads> runningDownloads, std::string trimmedId);
        ~FinishGuard();
        FinishGuard(const FinishGuard&) = delete;
        FinishGuard& operator=(const FinishGuard&) = delete;

    private:
        const std::shared_ptr<RunningDownloads> running;
        const std::string id;
    };

private:
    const std::size_t maxDownloads;
    // Written by the server thread as downloads start and by HTTP threads as they end.
    std::mutex mutex;
    std::unordered_set<std::string> ids;
};

}  // namespace tarnwick
