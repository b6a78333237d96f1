#pragma once

namespace tarnwick {

// Keeps this library in the process until the process ends, whatever the host unloads. The
// plugin's server runs on a thread of its own, which a library unloaded under it would pull
// the code from, and which cannot be stopped soundly while a library is being unloaded or a
// process ends (see the plugin holder): so once the host has asked for the plugin, the library
// stays, and a host that unloads it without deleteMe leaves a plugin that goes on serving
// instead of a hang or a crash. Any thread; calling it again changes nothing.
void AnchorLibrary();

}  // namespace tarnwick
