/*
 * Carries out the actions of one message for the connection that sent it. Opt-ins are kept on the
 * client, not here, so they outlast this object. Asking for the library and looking a replay up in
 * it both pass through IsSitePage first.
 */
#include "plugin/PageOfMessage.h"

#include <memory>
#include <utility>

namespace tarnwick {

namespace {

// A page that asked for reports gets those of its requests, on its own connection.
ReportTarget ReportsFor(const std::shared_ptr<WsServer::Client>& client) {
    if (!client || !client->WantsEvents()) {
        return {};
    }
    // The lambda shares ownership of the client, so a report that comes after the message is
    // handled still has an object to go to.
    return {[client](std::string text) { client->Send(std::move(text)); }, client.get()};
}

}  // namespace

// ReportsFor runs once, here: an AskForReports later in the same message does not change the
// target already given to requests.
PageOfMessage::PageOfMessage(const WsServer::Reply& messageReply, ReplayRequests& allRequests,
                             IsSiteOrigin siteOrigin)
    : reply(messageReply),
      replayRequests(allRequests),
      requests(allRequests, ReportsFor(messageReply.Sender())),
      isSiteOrigin(std::move(siteOrigin)) {}

void PageOfMessage::Reply(std::string text) { reply(std::move(text)); }

void PageOfMessage::OpenReplay(const std::string& id, const std::string& token) {
    requests.DownloadAndPlayReplay(id, token);
}

void PageOfMessage::AskForReports() {
    if (reply.Sender()) {
        reply.Sender()->AskForEvents();
    }
}

bool PageOfMessage::AskForLibrary() {
    if (!IsSitePage()) {
        return false;
    }
    // Sender() is not null here, since IsSitePage has checked it.
    reply.Sender()->AskToQuery();
    return true;
}

bool PageOfMessage::OptedInToLibrary() const {
    return reply.Sender() && reply.Sender()->AsksToQuery();
}

std::optional<bool> PageOfMessage::IsInLibrary(const std::string& trimmedId) {
    if (!IsSitePage()) {
        // Distinct from false, which would tell the page that the replay is not there.
        return std::nullopt;
    }
    return replayRequests.IsInLibrary(trimmedId);
}

bool PageOfMessage::IsSitePage() const {
    const std::shared_ptr<WsServer::Client>& client = reply.Sender();
    return client && !client->Origin().empty() && isSiteOrigin(client->Origin());
}

}  // namespace tarnwick
