#include "replay/protocol/ViewerProtocol.h"

#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "replay/protocol/CommandTokenizer.h"

namespace tarnwick {

ViewerProtocol::ViewerProtocol(std::string keyword) : commandKeyword(std::move(keyword)) {}

void ViewerProtocol::OnWebSocketMessage(std::string_view message, const Reply& reply,
                                        const OpenReplay& openReplay,
                                        const AskForReports& askForReports) const {
    const std::unique_ptr<CommandRows> rows = TokenizeCommands(std::string(message));
    for (const std::vector<std::string>& row : *rows) {
        if (row.size() < 2 || row[0] != commandKeyword) {
            continue;
        }
        if (row[1] == "available") {
            // A probe ends the message: the page only wants to know that we are here. Today's
            // pages send no third token and get "true" alone, as they always have.
            if (row.size() > 2 && row[2] == "reports") {
                askForReports();
                reply("true reports");
            } else {
                reply("true");
            }
            return;
        }
        openReplay(row[1], row.size() > 2 ? row[2] : std::string());
        // The id is echoed as the page sent it, untrimmed, so that the page can match it.
        reply(fmt::format("Attempting to download and open the replay with id {}", row[1]));
    }
}

}  // namespace tarnwick
