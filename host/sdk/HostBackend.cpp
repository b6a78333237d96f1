#include "ostrel/HostBackend.h"

#include <atomic>
#include <stdexcept>

namespace standin {

namespace {
// Set by the host on its own thread before any plugin runs; read by every wrapper call.
std::atomic<HostBackend*> installedBackend{nullptr};
}  // namespace

void SetHostBackend(HostBackend* backend) { installedBackend.store(backend); }

HostBackend& Backend() {
    HostBackend* backend = installedBackend.load();
    if (backend == nullptr) {
        throw std::logic_error("pluginsdk: no host backend is installed");
    }
    return *backend;
}

}  // namespace standin
