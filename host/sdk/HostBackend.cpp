#include "ostrel/HostBackend.h"

#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace standin {

namespace {
// Set by the host on its own thread before any plugin runs; read by every wrapper call.
std::atomic<HostBackend*> installedBackend{nullptr};
}  // namespace

void StoreBoundBool(bool& target, const std::string& value) {
    const bool truth = std::strtod(value.c_str(), nullptr) != 0.0;
#if defined(_MSC_VER) && !defined(__clang__)
    *static_cast<volatile bool*>(&target) = truth;
#else
    __atomic_store_n(&target, truth, __ATOMIC_RELAXED);
#endif
}

void SetHostBackend(HostBackend* backend) { installedBackend.store(backend); }

HostBackend& Backend() {
    HostBackend* backend = installedBackend.load();
    if (backend == nullptr) {
        throw std::logic_error("pluginsdk: no host backend is installed");
    }
    return *backend;
}

}  // namespace standin
