#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// A value written as one token of the viewer protocol, so that a page splitting the row by the
// protocol's rules gets the value back: as it is when it holds nothing the rules treat
// specially, else in double quotes with a backslash before each quote. A value that ends with a
// backslash cannot be quoted (the backslash would make the closing quote literal); no such id
// is usable, and it is written quoted all the same.
std::string ProtocolToken(std::string_view value);

}  // namespace tarnwick
