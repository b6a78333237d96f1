/*
 * Keeps one atomic number of megabytes with two writers. Text from the console variable reaches
 * the constructor's callback, which parses it and either stores it or logs the refusal; the
 * panel's number skips parsing and is clamped. The callback and the byte reader each share
 * ownership of the number.
 */
#include "plugin/CacheLimitSetting.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "log/Log.h"
#include "log/PrintableText.h"
#include "plugin/PluginSettings.h"

namespace tarnwick {

namespace {

// A whole number of megabytes, digits only, as the console gives it.
std::optional<std::uint32_t> ParseMegabytes(const std::string& text) {
    std::uint32_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars skips no spaces and accepts no sign for an unsigned value; "12 MB" fails because
    // parsing stops before the end.
    if (text.empty() || error != std::errc() || stop != end ||
        value > CacheLimitSetting::kMostMegabytes) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// The default text must parse, as its result is dereferenced unchecked. megabytes is declared
// before variable, so the callback captures a pointer already set.
CacheLimitSetting::CacheLimitSetting()
    : megabytes(std::make_shared<std::atomic<std::uint32_t>>(*ParseMegabytes(kDefaultCacheLimit))),
      variable({kCacheLimitSetting, kDefaultCacheLimit,
                "Megabytes the replay cache may hold (0 for no limit)"},
               [limit = megabytes](const std::string& text, bool) {
                   const std::optional<std::uint32_t> parsed = ParseMegabytes(text);
                   if (parsed) {
                       limit->store(*parsed, std::memory_order_relaxed);
                       return;
                   }
                   const std::uint32_t kept = limit->load(std::memory_order_relaxed);
                   WriteLog(
                       "The setting {} is not a whole number of megabytes from 0 (no limit) to "
                       "{}, so the replay cache's limit stays as it was ({}): \"{}\"",
                       kCacheLimitSetting, kMostMegabytes,
                       kept == 0 ? std::string("no limit") : fmt::format("{} MB", kept),
                       PrintableText(text));
               }) {}

void CacheLimitSetting::Load(CVarManagerWrapper& console, std::shared_ptr<GameWrapper> game) {
    variable.Load(console, std::move(game));
}

std::uint32_t CacheLimitSetting::Megabytes() const {
    return megabytes->load(std::memory_order_relaxed);
}

// Holds until the variable's text next changes or the plugin loads again, when the callback
// overwrites it.
void CacheLimitSetting::SetMegabytes(std::uint32_t value) {
    megabytes->store(std::min(value, kMostMegabytes), std::memory_order_relaxed);
}

std::function<std::uintmax_t()> CacheLimitSetting::BytesReader() const {
    return [limit = megabytes] {
        // Widened before multiplying: 5000 MB is 5,000,000,000 bytes, too many for 32 bits.
        return std::uintmax_t{limit->load(std::memory_order_relaxed)} * kBytesPerMegabyte;
    };
}

}  // namespace tarnwick
