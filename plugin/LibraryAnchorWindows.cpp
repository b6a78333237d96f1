#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "log/Log.h"
#include "plugin/LibraryAnchor.h"

namespace tarnwick {

namespace {

// Any address inside this library names it to the loader.
void AddressInThisLibrary() {}

}  // namespace

LibraryAnchor::LibraryAnchor() : library(nullptr) {
    HMODULE module = nullptr;
    // Without the UNCHANGED_REFCOUNT flag this counts one more user of the library.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<LPCWSTR>(&AddressInThisLibrary), &module) == 0) {
        WriteLog("Could not keep the plugin's library loaded: error {}", GetLastError());
        return;
    }
    library = module;
}

LibraryAnchor::~LibraryAnchor() {
    if (library != nullptr) {
        FreeLibrary(static_cast<HMODULE>(library));
    }
}

bool CanStopServerWhileUnloading() { return false; }

}  // namespace tarnwick
