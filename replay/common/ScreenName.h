#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

// A replay's id as the game screen shows it: printable, and cut to kMostScreenNameCharacters
// characters with "..." where it is longer, so that its line fits the screen.
inline constexpr std::size_t kMostScreenNameCharacters = 24;
std::string ScreenName(std::string_view trimmedId);

// How many characters UTF-8 text holds: a fixed-width font draws each as wide.
std::size_t CharacterCount(std::string_view utf8);

}  // namespace tarnwick
