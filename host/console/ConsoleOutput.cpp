/*
 * Writes whole lines to a stream and keeps an optional status row beneath them. WriteLine and
 * SetStatus prepare their text first, then take the mutex, erase the row, make their change,
 * redraw the row and flush. EraseStatus and DrawStatus take no lock themselves, so they must be
 * called with the mutex held.
 */
#include "host/console/ConsoleOutput.h"

#include <chrono>
#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "host/console/LocalTime.h"

namespace standin_host {

namespace {

constexpr std::size_t kLongestStatus = 72;

std::string TimestampNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    // The part within the second: 1234567 ms leaves 567.
    const auto millis = sinceEpoch.count() % 1000;
    const std::tm local = LocalTime(seconds);
    return fmt::format("[{:02}:{:02}:{:02}.{:03}] ", local.tm_hour, local.tm_min, local.tm_sec,
                       millis);
}

}  // namespace

ConsoleOutput::ConsoleOutput(std::FILE* destination, Settings options)
    : stream(destination), settings(options) {}

void ConsoleOutput::WriteLine(const std::string& text) {
    std::string line = settings.timestamps ? TimestampNow() : std::string();
    line += text;
    line += '\n';
    std::lock_guard lock(mutex);
    EraseStatus();
    std::fwrite(line.data(), 1, line.size(), stream);
    DrawStatus();
    std::fflush(stream);
}

void ConsoleOutput::SetStatus(const std::string& text) {
    if (!settings.showStatus) {
        return;
    }
    // One terminal row: a line end or a wrapped line would leave rows behind that the next
    // erase cannot reach.
    std::string shown = text.substr(0, kLongestStatus);
    for (char& c : shown) {
        // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, and they
        // would be blanked as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    std::lock_guard lock(mutex);
    if (shown == status) {
        return;
    }
    // Must come before status changes: EraseStatus tests the old text, and an empty new one would
    // leave the old row on screen.
    EraseStatus();
    status = std::move(shown);
    DrawStatus();
    std::fflush(stream);
}

void ConsoleOutput::EraseStatus() {
    if (settings.showStatus && !status.empty()) {
        std::fputs("\r\033[2K", stream);
    }
}

void ConsoleOutput::DrawStatus() {
    if (settings.showStatus && !status.empty()) {
        // Reverse video sets the status apart from the console lines above it.
        std::fprintf(stream, "\033[7m%s\033[0m", status.c_str());
    }
}

}  // namespace standin_host
