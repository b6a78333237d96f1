#pragma once

#include <cstdio>
#include <cstdlib>

namespace tarnwick::fuzz {

// Ends the run when an invariant fails, so that libFuzzer keeps the input as a reproducer; a
// plain return would let the input pass as harmless.
inline void Check(bool holds, const char* invariant) {
    if (!holds) {
        std::fprintf(stderr, "Invariant broken: %s\n", invariant);
        std::abort();
    }
}

}  // namespace tarnwick::fuzz
