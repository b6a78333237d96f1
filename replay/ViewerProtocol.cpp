#include <fmt/format.h>

#include "plugin/TarnwickReplayPlayer.h"
#include "replay/CommandTokenizer.h"

void TarnwickReplayPlayer::OnWebSocketMessage(WsServer::Endpoint* endpoint,
                                              const WsServer::ConnectionHandle& handle,
                                              const WsServer::Message& message) {
    const std::unique_ptr<CommandRows> rows = TokenizeCommands(message->get_payload());
    for (const std::vector<std::string>& row : *rows) {
        if (row.size() < 2 || row[0] != commandKeyword) {
            continue;
        }
        if (row[1] == "available") {
            // A probe ends the message: the page only wants to know that we are here.
            endpoint->send(handle, "true", websocketpp::frame::opcode::text);
            return;
        }
        DownloadAndPlayReplay(row[1], row.size() > 2 ? row[2] : std::string());
        // The id is echoed as the page sent it, untrimmed, so that the page can match it.
        endpoint->send(handle, fmt::format("Attempting to download and open the replay with id {}", row[1]),
                       websocketpp::frame::opcode::text);
    }
}
