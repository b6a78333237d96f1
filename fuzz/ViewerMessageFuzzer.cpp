// Any bytes, as one message from a page of the site that opts in to everything, through the
// real protocol and the real replay requests against the recording host: every download they
// start is completed (half of them while the plugin is loaded, the rest after it is gone, as
// when it unloads mid-download) and the game thread is played. Every row is answered, a cache
// that cannot be used included: any error leaving the message is a fault.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "LogConsole.h"
#include "RecordingHost.h"
#include "fuzz/FuzzCheck.h"
#include "log/PrintableText.h"
#include "replay/ReplayRequests.h"
#include "replay/protocol/ViewerProtocol.h"
#include "text/AsciiText.h"
#include "widepath/WidePath.h"

namespace {

namespace fs = std::filesystem;
using tarnwick::fuzz::Check;

constexpr std::string_view kSiteHost = "tarnwick.com";
constexpr std::string_view kAck = "Attempting to download and open the replay with id ";
constexpr std::string_view kLibrary = "tarnwick_viewer_library ";
// How the host ends the downloads, in turn: stored, refused, stored, cut off.
constexpr int kStatuses[] = {200, 404, 200, 0};
// What a host may report while a download runs, in turn, odd values included.
constexpr std::pair<double, double> kProgressReports[] = {
    {0, 0},
    {0, 4096},
    {12, 12},  // the body's own size
    {1e7, 5e6},
    {1e7, 2e7},
    {-1, 1},
    {std::numeric_limits<double>::infinity(), 1},
    {std::numeric_limits<double>::quiet_NaN(), 1},
};
constexpr std::string_view kBody = "replay bytes";

// A host of its own for every input, one at a time (a recording host is the SDK's backend for
// as long as it lives): each input finds an empty cache and no state left by the ones before,
// and memory an input leaves behind shows as a leak instead of as the host's records.
struct Harness {
    RecordingHost host;
    const ScopedLogConsole console;
    const std::shared_ptr<GameWrapper> game = std::make_shared<GameWrapper>();
    const fs::path cacheFolder = host.DataFolderPath() / "tarnwick" / "dl";
};

// By its name's end, not its extension: "<id>.replay" is a replay whatever dots the id holds.
bool IsNamedAsReplay(const fs::path& path) {
    return tarnwick::EndsWith(path.filename().string(), ".replay");
}

bool IsPercentEncoded(std::string_view text) {
    const auto isUnreserved = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_' || c == '~';
    };
    const auto isHexDigit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!isUnreserved(text[i])) {
            return false;
        }
    }
    return true;
}

bool IsProbeAnswer(std::string_view reply) {
    return reply == "true" || reply == "true reports" || reply == "true reports library";
}

bool IsLibraryAnswer(std::string_view reply) {
    return reply.rfind(kLibrary, 0) == 0 &&
           (tarnwick::EndsWith(reply, " cached") || tarnwick::EndsWith(reply, " not-cached") ||
            tarnwick::EndsWith(reply, " unknown"));
}

void CheckReplies(const std::vector<std::string>& replies) {
    for (std::size_t i = 0; i < replies.size(); ++i) {
        if (IsProbeAnswer(replies[i])) {
            Check(i + 1 == replies.size(), "a row was answered after a probe");
        } else {
            Check(replies[i].rfind(kAck, 0) == 0 || IsLibraryAnswer(replies[i]),
                  "a reply is neither a probe's, a request's nor a library query's");
        }
    }
}

// A page of the site that opts in to everything it asks for, its requests going together.
class SitePage final : public tarnwick::ViewerProtocol::Page {
public:
    explicit SitePage(tarnwick::ReplayRequests& replayRequests)
        : requests(replayRequests), requestsOfMessage(replayRequests) {}

    void Reply(std::string text) override { replies.push_back(std::move(text)); }
    void OpenReplay(const std::string& id, const std::string& token) override {
        requestsOfMessage.DownloadAndPlayReplay(id, token);
    }
    void AskForReports() override {}
    bool AskForLibrary() override { return libraryAsked = true; }
    bool OptedInToLibrary() const override { return libraryAsked; }
    std::optional<bool> IsInLibrary(const std::string& trimmedId) override {
        return requests.IsInLibrary(trimmedId);
    }

    std::vector<std::string> replies;

private:
    tarnwick::ReplayRequests& requests;
    tarnwick::ReplayRequests::Message requestsOfMessage;
    bool libraryAsked = false;
};

// Before anything is written: a download must go to the site, carry the id and token only
// encoded, and write into the cache folder under a name that never counts as cached.
void CheckRequest(const Harness& harness, std::size_t index) {
    const std::string url = harness.host.Request(index).url;
    const std::string prefix = "https://" + std::string(kSiteHost) + "/dl/replay/";
    const std::size_t query = url.find("?token=");
    Check(url.rfind(prefix, 0) == 0 && query != std::string::npos,
          "download address not on the site");
    const std::string_view idSegment =
        std::string_view(url).substr(prefix.size(), query - prefix.size());
    Check(IsPercentEncoded(idSegment) && IsPercentEncoded(std::string_view(url).substr(query + 7)),
          "id or token not percent-encoded in the download address");
    // An HTTP client removes these from the path: the token would go to another address.
    Check(idSegment != "." && idSegment != "..", "a dot segment in the download address");
    const fs::path target = tarnwick::PathFromWide(harness.host.TargetPath(index));
    const fs::path inCache = target.lexically_relative(harness.cacheFolder);
    Check(target == target.lexically_normal() && !inCache.empty() && *inCache.begin() != "..",
          "download written outside the cache folder");
    Check(!IsNamedAsReplay(target), "a running download is named like a cached replay");
}

// Whether the host's end of this download leaves a replay to play: status 200, with as many
// bytes as the last progress report announced when it announced a size.
bool EndsStored(std::size_t index) {
    const double total = kProgressReports[index % std::size(kProgressReports)].first;
    return kStatuses[index % std::size(kStatuses)] == 200 &&
           !(total > 0 && total != static_cast<double>(kBody.size()));
}

void CompleteDownload(Harness& harness, std::size_t index) {
    CheckRequest(harness, index);
    const auto [total, received] = kProgressReports[index % std::size(kProgressReports)];
    harness.host.ReportProgress(index, total, received);
    harness.host.PumpGameThread();  // draws the overlay at that progress
    harness.host.CompleteRequest(index, kStatuses[index % std::size(kStatuses)],
                                 std::string(kBody));
}

// After every download ended: only finished replays are left, all in the cache folder.
void CheckDataFolder(const Harness& harness) {
    for (const auto& entry : fs::recursive_directory_iterator(harness.host.DataFolderPath())) {
        if (!entry.is_directory()) {
            const fs::path& file = entry.path();
            Check(file.parent_path() == harness.cacheFolder && IsNamedAsReplay(file),
                  "a file other than a finished replay is left in the data folder");
        }
    }
}

void CheckPlayed(const Harness& harness) {
    for (const std::wstring& path : harness.host.PlayedReplays()) {
        const fs::path replay = tarnwick::PathFromWide(path);
        Check(replay.parent_path() == harness.cacheFolder && IsNamedAsReplay(replay),
              "played a file that is not in the cache");
        Check(fs::is_regular_file(replay) && fs::file_size(replay) > 0,
              "played a missing or empty file");
    }
}

// Whether the line shows as it is: the printable form leaves it unchanged, but for a cut.
bool IsPrintable(const std::string& line) {
    const std::string shown = tarnwick::PrintableErrorText(line);
    if (shown == line) {
        return true;
    }
    const std::size_t kept = shown.size() - std::min<std::size_t>(shown.size(), 3);
    return shown.compare(kept, std::string::npos, "...") == 0 &&
           line.compare(0, kept, shown, 0, kept) == 0;
}

// Console lines must not carry control characters, bidirectional overrides or bytes that are
// not UTF-8 (they could forge lines, drive a terminal or reorder what a line shows), nor the
// download address, which holds the token.
void CheckLines(const Harness& harness) {
    std::vector<std::string> addresses;
    for (std::size_t index = 0; index < harness.host.RequestCount(); ++index) {
        addresses.push_back(harness.host.Request(index).url);
    }
    for (const std::string& line : harness.host.Lines()) {
        Check(IsPrintable(line), "a console line that does not show as it is");
        // A refused id may be any text, "https://" included, and its line names it; an address
        // the plugin made holds the token, which no line may.
        for (const std::string& address : addresses) {
            Check(line.find(address) == std::string::npos, "download address in a console line");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness harness;
    RecordingHost& host = harness.host;
    const std::string message(reinterpret_cast<const char*>(data), size);
    std::size_t next = 0;
    std::size_t storedWhileLoaded = 0;
    std::size_t playedWhileLoaded = 0;
    {
        tarnwick::ReplayRequests requests(
            harness.game,
            tarnwick::ReplayRequests::Settings{
                std::make_shared<bool>(true), [] { return tarnwick::ReplaySite::Parse(kSiteHost); },
                [] {}},
            std::make_unique<ImageWrapper>(host.DataFolderPath() / "progress_bar.png", false,
                                           false));
        const tarnwick::ViewerProtocol protocol("tarnwick_viewer");
        // As the plugin does: the requests of one message go together.
        SitePage page(requests);
        protocol.OnWebSocketMessage(message, page);
        const std::vector<std::string>& replies = page.replies;
        CheckReplies(replies);
        Check(host.RequestCount() <= replies.size(),
              "a download started without its row being answered");

        const std::size_t endedWhileLoaded = (host.RequestCount() + 1) / 2;
        for (; next < endedWhileLoaded; ++next) {
            storedWhileLoaded += EndsStored(next);
            CompleteDownload(harness, next);
        }
        host.PumpGameThread();
        playedWhileLoaded = host.PlayedReplays().size();
        Check(playedWhileLoaded >= storedWhileLoaded, "a stored download was not played");
    }
    for (; next < host.RequestCount(); ++next) {
        CompleteDownload(harness, next);
    }
    host.PumpGameThread();
    Check(host.PlayedReplays().size() == playedWhileLoaded,
          "a replay played after the plugin was gone");

    CheckPlayed(harness);
    CheckDataFolder(harness);
    CheckLines(harness);
    return 0;
}
