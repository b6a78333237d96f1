#pragma once

namespace tarnwick {

// Keeps this library loaded for as long as it lives, where that is needed: on Windows a library
// that is unloaded while its server thread runs pulls the code from under that thread, and its
// server cannot be stopped during the unload. The plugin holds one while its server may run,
// so that a host that unloads the library without deleteMe leaves a plugin that goes on
// serving instead of a hang or a crash.
class LibraryAnchor {
public:
    LibraryAnchor();
    ~LibraryAnchor();
    LibraryAnchor(const LibraryAnchor&) = delete;
    LibraryAnchor& operator=(const LibraryAnchor&) = delete;

private:
    // The loader's handle of this library; null where none is kept or it could not be taken,
    // which only costs the protection.
    void* library;
};

// Whether the plugin object may still be destroyed, and its server stopped, while the library
// is being unloaded at the end. On Windows it may not: at exit the other threads are gone
// already, and while a library is being freed a thread cannot end, so the stop would wait for
// ever.
bool CanStopServerWhileUnloading();

}  // namespace tarnwick
