#pragma once

namespace tarnwick {

// Keeps this library in the process until the process ends, where that is needed: on Windows a
// library that is unloaded while its server thread runs pulls the code from under that thread,
// and its server cannot be stopped during the unload. The plugin calls it before its server
// thread starts, so that a host that unloads the library without deleteMe leaves a plugin that
// goes on serving instead of a hang or a crash. Any thread; calling it again changes nothing.
void AnchorLibrary();

// Whether the plugin object may still be destroyed, and its server stopped, while the library
// is being unloaded at the end. On Windows it may not: at exit the other threads are gone
// already, and while a library is being freed a thread cannot end, so the stop would wait for
// ever.
bool CanStopServerWhileUnloading();

}  // namespace tarnwick
