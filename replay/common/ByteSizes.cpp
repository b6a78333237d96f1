#include "replay/common/ByteSizes.h"

#include <array>

#include <fmt/format.h>

namespace tarnwick {

namespace {

struct Unit {
    const char* name;
    std::uintmax_t bytes;
};

constexpr std::array<Unit, 3> kUnits{{{"KB", 1000}, {"MB", 1000000}, {"GB", 1000000000}}};

// Tenths of the unit, rounded half up, in whole numbers: one rounding rule for the choice of
// the unit and for the figure shown, so that no size reads "1000.0 KB" or "0.9 KB".
std::uintmax_t Tenths(std::uintmax_t bytes, const Unit& unit) {
    return bytes / unit.bytes * 10 + ((bytes % unit.bytes) * 10 + unit.bytes / 2) / unit.bytes;
}

// The largest unit the size comes to at least 1.0 of; none below that.
const Unit* UnitFor(std::uintmax_t bytes) {
    const Unit* chosen = nullptr;
    for (const Unit& unit : kUnits) {
        if (Tenths(bytes, unit) >= 10) {
            chosen = &unit;
        }
    }
    return chosen;
}

std::string InUnit(std::uintmax_t bytes, const Unit& unit) {
    const std::uintmax_t tenths = Tenths(bytes, unit);
    return fmt::format("{}.{}", tenths / 10, tenths % 10);
}

}  // namespace

std::string ReadableSize(std::uintmax_t bytes) {
    const Unit* unit = UnitFor(bytes);
    if (unit == nullptr) {
        return fmt::format("{} bytes", bytes);
    }
    return fmt::format("{} {}", InUnit(bytes, *unit), unit->name);
}

std::string ReadableProgress(std::uintmax_t received, std::uintmax_t total) {
    if (total == 0) {
        return ReadableSize(received);
    }
    const Unit* unit = UnitFor(total);
    if (unit == nullptr) {
        return fmt::format("{} of {} bytes", received, total);
    }
    return fmt::format("{} of {} {}", InUnit(received, *unit), InUnit(total, *unit), unit->name);
}

}  // namespace tarnwick
