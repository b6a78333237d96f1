#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "log/Log.h"
#include "plugin/LibraryAnchor.h"

namespace tarnwick {

namespace {

// Any address inside this library names it to the loader.
const char kAddressInThisLibrary = 0;

}  // namespace

// The library is pinned rather than held by a reference that the plugin gives back when it
// goes. A reference given back with FreeLibrary from the library's own code (the plugin's
// destructor) unloads the library under its caller when it is the last one, as it is when the
// host freed the library before it let the plugin go, and FreeLibrary then returns into code
// that is no longer there. Nothing tells whether other
// references remain. FreeLibraryAndExitThread does not close that gap: Microsoft documents it
// as what "allows threads that are executing within a DLL to safely free the DLL in which they
// are executing and terminate themselves" (FreeLibraryAndExitThread, Remarks), which keeps the
// calling thread safe and no other; run on a thread of its own, it would free the library while
// the thread destroying the plugin is still inside it. With GET_MODULE_HANDLE_EX_FLAG_PIN "the
// module stays loaded until the process is terminated, no matter how many times FreeLibrary is
// called" (GetModuleHandleExW): once the host has asked for the plugin, its library stays in the
// game until the game ends, and a host that loads it again gets this same library.
void AnchorLibrary() {
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(&kAddressInThisLibrary), &module) == 0) {
        WriteLog("Could not keep the plugin's library loaded: error {}", GetLastError());
    }
}

}  // namespace tarnwick
