#pragma once

namespace tarnwick {

// The host's console-variable binding shares a plain bool with us, written on the host's
// threads. Reading it as a relaxed atomic keeps the read whole and visible without a lock.
inline bool ReadSharedFlag(const bool& flag) {
#if defined(_MSC_VER) && !defined(__clang__)
    return *static_cast<const volatile bool*>(&flag);
#else
    return __atomic_load_n(&flag, __ATOMIC_RELAXED);
#endif
}

}  // namespace tarnwick
