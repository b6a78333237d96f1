#include "plugin/LibraryAnchor.h"

namespace tarnwick {

// Here threads keep running while a library is closed or the process exits, so a library
// closed without deleteMe stops its server in its static destructors, as at any other time,
// and needs nobody to keep it loaded.
void AnchorLibrary() {}

bool CanStopServerWhileUnloading() { return true; }

}  // namespace tarnwick
