/*
 * Compares a page's origin with the site's whole origin, ignoring ASCII letter case.
 */
#include "plugin/PluginSettings.h"

#include <algorithm>
#include <string>

#include "text/AsciiText.h"

namespace tarnwick {

bool IsReplaySiteOrigin(std::string_view origin, const ReplaySite& site) {
    const std::string expected = site.Origin();
    // Given both ends, std::equal also rejects differing lengths, so a prefix does not match.
    return std::equal(origin.begin(), origin.end(), expected.begin(), expected.end(),
                      [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
}

}  // namespace tarnwick
