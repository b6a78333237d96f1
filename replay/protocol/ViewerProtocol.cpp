#include "replay/protocol/ViewerProtocol.h"

#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "replay/common/ReplayId.h"
#include "replay/protocol/CommandTokenizer.h"
#include "replay/protocol/ProtocolToken.h"

namespace tarnwick {

namespace {

const char* LibraryWord(const std::optional<bool>& inLibrary) {
    if (!inLibrary) {
        return "unknown";
    }
    return *inLibrary ? "cached" : "not-cached";
}

}  // namespace

ViewerProtocol::ViewerProtocol(std::string keyword)
    : commandKeyword(std::move(keyword)), libraryKeyword(commandKeyword + "_library") {}

void ViewerProtocol::OnWebSocketMessage(std::string_view message, Page& page) const {
    const std::unique_ptr<CommandRows> rows = TokenizeCommands(std::string(message));
    for (const std::vector<std::string>& row : *rows) {
        if (row.size() < 2) {
            continue;
        }
        if (row[0] == libraryKeyword) {
            // Only a page that opted in is answered, every query of it: pages that did not get
            // exactly the frames they always got.
            if (page.OptedInToLibrary()) {
                const std::string trimmedId = TrimReplayId(row[1]);
                page.Reply(fmt::format("{} {} {}", libraryKeyword, ProtocolToken(trimmedId),
                                       LibraryWord(page.IsInLibrary(trimmedId))));
            }
            continue;
        }
        if (row[0] != commandKeyword) {
            continue;
        }
        if (row[1] == "available") {
            // A probe ends the message: the page only wants to know that we are here. Today's
            // pages send no third token and get "true" alone, as they always have.
            if (row.size() > 2 && row[2] == "reports") {
                page.AskForReports();
                const bool library = row.size() > 3 && row[3] == "library" && page.AskForLibrary();
                page.Reply(library ? "true reports library" : "true reports");
            } else {
                page.Reply("true");
            }
            return;
        }
        page.OpenReplay(row[1], row.size() > 2 ? row[2] : std::string());
        // The id is echoed as the page sent it, untrimmed, so that the page can match it.
        page.Reply(fmt::format("Attempting to download and open the replay with id {}", row[1]));
    }
}

}  // namespace tarnwick
