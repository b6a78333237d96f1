#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// Text that came from a peer (a header, a replay id), made safe to show on the console: control
// bytes are escaped as \xNN and the text is cut to a sane length, so that it can neither forge
// console lines nor drive a terminal.
std::string PrintableText(std::string_view text);

}  // namespace tarnwick
