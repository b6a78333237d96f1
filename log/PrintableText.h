#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// Text that came from a peer (a header, a replay id), made safe to show on the console, so that
// it can neither forge console lines nor drive a terminal nor reorder what a line shows: control
// bytes and bytes that are not UTF-8 are escaped as \xNN; C1 controls, bidirectional
// embeddings, overrides and isolates, and line and paragraph separators as \u{XXXX}. The text
// is cut after about 200 bytes, between two characters, and "..." marks the cut.
std::string PrintableText(std::string_view text);

// An error's text in the same printable form, since it may quote a peer's text: a path holds a
// replay id, a library's message a header. It is cut after about 1 KiB instead: what failed and
// why come first, and the paths after them are what tells which file it was.
std::string PrintableErrorText(std::string_view text);

}  // namespace tarnwick
