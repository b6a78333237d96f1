#pragma once

#include <string>

#include <windows.h>

namespace standin_host {

// The system's text for a Windows error code, as UTF-8 without its line end; empty when the
// system has none. `messages` names a module whose own messages to look in first (winhttp.dll
// has texts the system does not).
std::string WindowsErrorText(DWORD code, HMODULE messages = nullptr);

}  // namespace standin_host
