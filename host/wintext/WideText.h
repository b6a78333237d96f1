#pragma once

#include <string>

namespace standin_host {

// Conversions between the program's UTF-8 texts and the UTF-16 texts of the Windows API.
// Invalid sequences become U+FFFD.
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);

}  // namespace standin_host
