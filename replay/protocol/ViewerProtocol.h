#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The commands a page of the replay website sends, one message holding one or more rows:
//   {keyword} available            -> "true", and the rest of the message is dropped
//   {keyword} available reports    -> "true reports": from now on the page's requests are
//                                     reported (RequestReport); a plugin without reports takes
//                                     this for a plain probe, so a page learns which it met
//   {keyword} available reports library
//                                  -> "true reports library" where the page may ask what is in
//                                     the player's library, else "true reports"
//   {keyword} {id} [{token}]       -> opens the replay, then "Attempting to download and open
//                                     the replay with id {id}"
//   {keyword}_library {id}         -> "{keyword}_library {trimmed id} cached|not-cached|unknown",
//                                     once the page opted in ("unknown" where it may no longer
//                                     know); ignored otherwise, as rows of every other keyword
//                                     always were
// Rows of another keyword, or too short, are ignored.
class ViewerProtocol {
public:
    // What the rows of one message may do, for the page that sent it. Called on the server
    // thread, while the message is handled.
    class Page {
    public:
        virtual ~Page() = default;
        // Sends one text reply to the page.
        virtual void Reply(std::string text) = 0;
        // Opens the replay with this id and download token (possibly empty).
        virtual void OpenReplay(const std::string& id, const std::string& token) = 0;
        // The page asks for the reports of its requests from now on.
        virtual void AskForReports() = 0;
        // The page asks to query the library from now on; returns whether it may.
        virtual bool AskForLibrary() = 0;
        // Whether the page opted in to library queries.
        virtual bool OptedInToLibrary() const = 0;
        // Whether the replay with this trimmed id is in the player's cache; nothing when the
        // cache cannot tell, or the page may no longer know.
        virtual std::optional<bool> IsInLibrary(const std::string& trimmedId) = 0;
    };

    explicit ViewerProtocol(std::string commandKeyword);

    // Handles one message, answering row by row in order, and opens its replays through the
    // page, which comes with the message so that the caller can treat the requests of one
    // message together. An error of opening a replay or of a reply leaves this call: the row
    // gets no reply and the rows after it are not visited.
    void OnWebSocketMessage(std::string_view message, Page& page) const;

private:
    // Never changed after construction; read on the server thread.
    const std::string commandKeyword;
    const std::string libraryKeyword;
};

}  // namespace tarnwick
