#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tarnwick {

// The commands of one message: one row per command, in message order, each row the command's
// tokens in order. A token is a byte string and may be empty; a row is never empty.
using CommandRows = std::vector<std::vector<std::string>>;

// Splits a message into command rows. ";" ends a command, spaces separate tokens, single and
// double quotes group text into one token, a backslash makes the quote after it literal, "("
// copies everything up to the first ")" unchanged, and "//" ends the useful part of the text.
// Works on bytes without decoding, keeps no state and accepts every input. The caller owns the
// result.
std::unique_ptr<CommandRows> TokenizeCommands(std::string text);

}  // namespace tarnwick
