#pragma once

#include <initializer_list>
#include <string>

#include <windows.h>

namespace standin_host {

// The system's text for a Windows error code, as UTF-8 without its line end; empty when the
// system has none. `messages` names a module whose own messages to look in first (winhttp.dll
// has texts the system does not).
std::string WindowsErrorText(DWORD code, HMODULE messages = nullptr);

// One flag of a set that Windows reports, and what it means.
struct FlagMeaning {
    DWORD flag;
    const char* text;
};

// The meanings of the flags set in flags, joined with ", "; empty when none is set.
std::string FlagsInWords(DWORD flags, std::initializer_list<FlagMeaning> meanings);

}  // namespace standin_host
