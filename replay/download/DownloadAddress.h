#pragma once

#include <string>
#include <string_view>

#include "replay/download/ReplaySite.h"

namespace tarnwick {

// Percent-encodes every byte but ASCII letters, digits and "-._~", as RFC 3986 asks of a value
// that must stand for itself in a path segment or a query.
std::string PercentEncode(std::string_view bytes);

// https://{site}/dl/replay/{id}?token={token}, with id and token percent-encoded.
std::string DownloadAddress(const ReplaySite& site, std::string_view id, std::string_view token);

}  // namespace tarnwick
