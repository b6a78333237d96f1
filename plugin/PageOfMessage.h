#pragma once

#include <functional>
#include <optional>
#include <string>

#include "replay/ReplayRequests.h"
#include "replay/protocol/ViewerProtocol.h"
#include "server/WsServer.h"

namespace tarnwick {

// The page that sent one message, as the message's rows act on it: replies go back on its
// connection, its requests go together, and its connection keeps what it opted in to. Made for
// one message on the server thread and dropped when the message is handled.
class PageOfMessage final : public ViewerProtocol::Page {
public:
    // Whether a page of this origin is one of the replay website's.
    using IsSiteOrigin = std::function<bool(const std::string& origin)>;

    PageOfMessage(const WsServer::Reply& reply, ReplayRequests& requests,
                  IsSiteOrigin isSiteOrigin);

    void Reply(std::string text) override;
    void OpenReplay(const std::string& id, const std::string& token) override;
    void AskForReports() override;
    bool AskForLibrary() override;
    bool OptedInToLibrary() const override;
    std::optional<bool> IsInLibrary(const std::string& trimmedId) override;

private:
    // What the player has cached tells a page something of the player, so only the site's own
    // pages may ask, and only while the site is still theirs: not a program, which sends no
    // Origin, nor a page left open from a site the player has since replaced.
    bool IsSitePage() const;

    const WsServer::Reply& reply;
    ReplayRequests& replayRequests;
    ReplayRequests::Message requests;
    const IsSiteOrigin isSiteOrigin;
};

}  // namespace tarnwick
