#include "plugin/PluginSettings.h"

#include <algorithm>

#include "text/AsciiText.h"

namespace tarnwick {

bool IsReplaySiteOrigin(std::string_view origin, std::string_view siteHost) {
    constexpr std::string_view kScheme = "https://";
    if (siteHost.empty() || origin.size() != kScheme.size() + siteHost.size() ||
        origin.substr(0, kScheme.size()) != kScheme) {
        return false;
    }
    const std::string_view host = origin.substr(kScheme.size());
    return std::equal(host.begin(), host.end(), siteHost.begin(),
                      [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
}

}  // namespace tarnwick
