#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tarnwick {

// The commands a page of the replay website sends, one message holding one or more rows:
//   {keyword} available            -> "true", and the rest of the message is dropped
//   {keyword} available reports    -> "true reports": from now on the page's requests are
//                                     reported (RequestReport); a plugin without reports takes
//                                     this for a plain probe, so a page learns which it met
//   {keyword} {id} [{token}]       -> opens the replay, then "Attempting to download and open
//                                     the replay with id {id}"
// Rows of another keyword, or too short, are ignored.
class ViewerProtocol {
public:
    // Sends one text reply to the page that sent the message.
    using Reply = std::function<void(std::string text)>;
    // Opens the replay with this id and download token (possibly empty).
    using OpenReplay = std::function<void(const std::string& id, const std::string& token)>;
    // The page asks for the reports of its requests from now on.
    using AskForReports = std::function<void()>;

    explicit ViewerProtocol(std::string commandKeyword);

    // Handles one message, answering row by row in order, and opens its replays with
    // openReplay, which comes with the message so that the caller can treat the requests of one
    // message together. An error of opening a replay or of a reply leaves this call: the row
    // gets no reply and the rows after it are not visited.
    void OnWebSocketMessage(std::string_view message, const Reply& reply,
                            const OpenReplay& openReplay, const AskForReports& askForReports) const;

private:
    // Never changed after construction; read on the server thread.
    const std::string commandKeyword;
};

}  // namespace tarnwick
