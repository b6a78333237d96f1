#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tarnwick {

// The commands a page of the replay website sends, one message holding one or more rows:
//   {keyword} available            -> "true", and the rest of the message is dropped
//   {keyword} {id} [{token}]       -> opens the replay, then "Attempting to download and open
//                                     the replay with id {id}"
// Rows of another keyword, or too short, are ignored.
class ViewerProtocol {
public:
    // Sends one text reply to the page that sent the message.
    using Reply = std::function<void(std::string text)>;
    // Opens the replay with this id and download token (possibly empty).
    using OpenReplay = std::function<void(std::string id, std::string token)>;

    ViewerProtocol(std::string commandKeyword, OpenReplay openReplay);

    // Handles one message, answering row by row in order. An error of opening a replay or of a
    // reply leaves this call: the row gets no reply and the rows after it are not visited.
    void OnWebSocketMessage(std::string_view message, const Reply& reply) const;

private:
    // Never changed after construction; read on the server thread.
    const std::string commandKeyword;
    const OpenReplay openReplay;
};

}  // namespace tarnwick
