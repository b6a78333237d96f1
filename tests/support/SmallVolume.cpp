#include "SmallVolume.h"

#include <stdexcept>
#include <utility>

#if defined(__linux__)
#  include <sched.h>
#  include <sys/mount.h>
#  include <unistd.h>

#  include <cerrno>
#  include <cstring>
#endif

namespace {

#if defined(__linux__)
// Before main, while the program has one thread: a mount namespace entered later would hold the
// calling thread alone, and the plugin's own threads would not see the volume. Mounts made in it
// never reach the machine's, and go when the program ends, however it ends.
const std::optional<std::string> kWhyNoMounts = []() -> std::optional<std::string> {
    if (geteuid() != 0) {
        return "mounting a volume takes the administrator's rights, which this run has not";
    }
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("no mount namespace of the test's own: ") + std::strerror(errno);
    }
    return std::nullopt;
}();
#endif

}  // namespace

std::optional<std::string> SmallVolume::Unavailable() {
#if defined(__linux__)
    return kWhyNoMounts;
#else
    return "a volume of its own is mounted on Linux only";
#endif
}

SmallVolume::SmallVolume(std::filesystem::path folder, std::uintmax_t bytes, Access access)
    : mountedOn(std::move(folder)) {
#if defined(__linux__)
    const std::string options = "size=" + std::to_string(bytes);
    const unsigned long flags = access == Access::kReadOnly ? MS_RDONLY : 0;
    if (mount("tarnwick-test", mountedOn.c_str(), "tmpfs", flags, options.c_str()) != 0) {
        throw std::runtime_error("cannot mount a volume on " + mountedOn.string() + ": " +
                                 std::strerror(errno));
    }
#else
    static_cast<void>(bytes);
    static_cast<void>(access);
    throw std::runtime_error(*Unavailable());
#endif
}

SmallVolume::~SmallVolume() {
#if defined(__linux__)
    umount2(mountedOn.c_str(), MNT_DETACH);
#endif
}
