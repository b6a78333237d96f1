#include <dlfcn.h>
#include <link.h>

#include "log/Log.h"
#include "plugin/LibraryAnchor.h"

namespace tarnwick {

namespace {

// Any address inside this library names it to the loader.
const char kAddressInThisLibrary = 0;

}  // namespace

// RTLD_NODELETE given to a library that is loaded already marks it to stay until the process
// ends, whatever dlclose is called later (dlopen(3)); the reference taken on the way is never
// given back either.
void AnchorLibrary() {
    Dl_info info;
    link_map* library = nullptr;
    if (dladdr1(&kAddressInThisLibrary, &info, reinterpret_cast<void**>(&library),
                RTLD_DL_LINKMAP) == 0 ||
        library == nullptr) {
        WriteLog("Could not keep the plugin's library loaded: the loader does not know it");
        return;
    }
    if (library->l_name[0] == '\0') {
        return;  // linked into the program itself, which stays anyway
    }
    if (dlopen(library->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) == nullptr) {
        WriteLog("Could not keep the plugin's library loaded: {}", dlerror());
    }
}

}  // namespace tarnwick
