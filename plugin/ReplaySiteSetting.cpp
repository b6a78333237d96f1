/*
 * Turns the text of a console variable into a parsed site that other threads can read. The
 * variable's callback parses the text, stores the result under the mutex, then logs it. Current()
 * copies the result under the same mutex, so its caller keeps a whole value even if the setting
 * changes meanwhile.
 */
#include "plugin/ReplaySiteSetting.h"

#include <mutex>
#include <string>
#include <utility>

#include "log/Log.h"
#include "log/PrintableText.h"
#include "plugin/PluginSettings.h"

namespace tarnwick {

struct ReplaySiteSetting::Site {
    mutable std::mutex mutex;
    std::optional<ReplaySite> named;
};

namespace {

// What the console is told of a value read at a load, or of a new one read later.
void SayWhatItNames(const std::string& text, const std::optional<ReplaySite>& site, bool changed) {
    // A bad value is logged at load and later alike, a good one only when it comes after the load.
    if (!site) {
        WriteLog(
            "The setting {} is not a host name or address with an optional port, so no replay is "
            "downloaded and no page may connect until it is: \"{}\"",
            kReplaySiteSetting, PrintableText(text));
    } else if (changed) {
        WriteLog("Replay website changed to {}", site->Authority());
    }
}

}  // namespace

// The callback copies the site pointer, so site must be declared before variable; the copy keeps
// the Site alive as long as the callback.
ReplaySiteSetting::ReplaySiteSetting()
    : site(std::make_shared<Site>()),
      variable({kReplaySiteSetting, kDefaultReplaySite, "Host name of the replay website"},
               [shared = site](const std::string& text, bool atLoad) {
                   std::optional<ReplaySite> named = ReplaySite::Parse(text);
                   {
                       const std::lock_guard<std::mutex> lock(shared->mutex);
                       // Text that does not parse stores nullopt, which replaces the earlier site.
                       shared->named = named;
                   }
                   SayWhatItNames(text, named, !atLoad);
               }) {}

void ReplaySiteSetting::Load(CVarManagerWrapper& console, std::shared_ptr<GameWrapper> game) {
    variable.Load(console, std::move(game));
}

std::optional<ReplaySite> ReplaySiteSetting::Current() const {
    const std::lock_guard<std::mutex> lock(site->mutex);
    return site->named;
}

}  // namespace tarnwick
