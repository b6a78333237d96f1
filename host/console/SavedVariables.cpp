#include "host/console/SavedVariables.h"

#include <cerrno>
#include <cstddef>
#include <ctime>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "host/console/DurableFile.h"
#include "host/console/FileLock.h"
#include "host/console/LocalTime.h"

namespace standin_host {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kHeader =
    "# Console variables that plugins asked to keep, written by the stand-in host.\n"
    "# One NAME \"VALUE\" a line; in the value \\\" \\\\ \\n \\r \\t and \\xHH stand for\n"
    "# a quote, a backslash, a line feed, a carriage return, a tab and the byte HH.\n";
// More damaged files than that in one second would be a loop, not a user.
constexpr int kMostAsideNames = 100;

// The length of the UTF-8 sequence that starts at `at`, or 0 where none does.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
    };
    const auto following = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
        return byte(i) >= low && byte(i) <= high;
    };
    const unsigned lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return following(1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // Neither overlong forms nor UTF-16 surrogates.
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        return following(1, low, high) && following(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        return following(1, low, high) && following(2) && following(3) ? 4 : 0;
    }
    return 0;
}

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The value as it stands between the quotes: readable where it can be, escaped where it must.
std::string Escaped(std::string_view value) {
    std::string out;
    for (std::size_t at = 0; at < value.size();) {
        const char c = value[at];
        const std::size_t length = Utf8SequenceLength(value, at);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (length == 0 || IsControl(static_cast<unsigned char>(c))) {
            out += fmt::format("\\x{:02X}", static_cast<unsigned char>(c));
        } else {
            out.append(value.substr(at, length));
            at += length;
            continue;
        }
        ++at;
    }
    return out;
}

// What makes a name that reads back as itself: text up to the first space or quote.
bool IsWritableName(std::string_view name) {
    if (name.empty() || name.front() == '#') {
        return false;
    }
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        const std::size_t length = Utf8SequenceLength(name, at);
        if (length == 0 || IsControl(byte) || byte == ' ' || byte == '"') {
            return false;
        }
        at += length;
    }
    return true;
}

// Where and why a file is not one this program writes.
struct Damage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Damaged(std::size_t line, std::size_t column, const std::string& what) {
    throw Damage(fmt::format("line {}, column {}: {}", line, column, what));
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// One line of the file into `values`; throws Damage.
void ParseLine(std::string_view line, std::size_t number,
               std::map<std::string, std::string>& values) {
    const auto isBlank = [&](std::size_t at) {
        return at < line.size() && (line[at] == ' ' || line[at] == '\t');
    };
    std::size_t at = 0;
    while (isBlank(at)) {
        ++at;
    }
    if (at == line.size() || line[at] == '#') {
        return;
    }
    const std::size_t nameStart = at;
    while (at < line.size() && !isBlank(at) && line[at] != '"') {
        if (IsControl(static_cast<unsigned char>(line[at]))) {
            Damaged(number, at + 1, "a control character in the name");
        }
        ++at;
    }
    if (at == nameStart) {
        Damaged(number, at + 1, "a line must be NAME \"VALUE\", and this one has no name");
    }
    std::string name(line.substr(nameStart, at - nameStart));
    const std::size_t nameEnd = at;
    while (isBlank(at)) {
        ++at;
    }
    if (at == line.size() || line[at] != '"' || at == nameEnd) {
        Damaged(number, at + 1,
                fmt::format("the value of {} must follow its name, in double quotes", name));
    }
    std::string value;
    for (++at;; ++at) {
        if (at == line.size()) {
            Damaged(number, at + 1, fmt::format("the value of {} has no closing quote", name));
        }
        const char c = line[at];
        if (c == '"') {
            break;
        }
        if (c != '\\') {
            value += c;
            continue;
        }
        const std::size_t escape = at;
        if (++at == line.size()) {
            Damaged(number, escape + 1, "a backslash at the end of the line");
        }
        switch (line[at]) {
            case '"':
            case '\\':
                value += line[at];
                break;
            case 'n':
                value += '\n';
                break;
            case 'r':
                value += '\r';
                break;
            case 't':
                value += '\t';
                break;
            case 'x': {
                const int high = at + 1 < line.size() ? HexDigit(line[at + 1]) : -1;
                const int low = at + 2 < line.size() ? HexDigit(line[at + 2]) : -1;
                if (high < 0 || low < 0) {
                    Damaged(number, escape + 1, "\\x needs two hexadecimal digits");
                }
                value += static_cast<char>(high * 16 + low);
                at += 2;
                break;
            }
            default:
                Damaged(number, escape + 1,
                        fmt::format("an unknown escape \\{}", Escaped(line.substr(at, 1))));
        }
    }
    for (++at; isBlank(at); ++at) {
    }
    if (at != line.size()) {
        Damaged(number, at + 1, fmt::format("text after the closing quote of {}", name));
    }
    values.insert_or_assign(std::move(name), std::move(value));
}

std::map<std::string, std::string> Parse(std::string_view text) {
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    std::map<std::string, std::string> values;
    std::size_t number = 1;
    std::size_t lineStart = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '\n') {
            ++number;
            lineStart = ++at;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(text, at);
        if (length == 0) {
            Damaged(number, at - lineStart + 1,
                    fmt::format("not UTF-8 (byte 0x{:02X})", static_cast<unsigned char>(text[at])));
        }
        at += length;
    }
    number = 1;
    for (std::size_t start = 0; start <= text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        // Lines ended as on Windows, as an editor there may leave them.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        ParseLine(line, number, values);
        start = end + 1;
    }
    return values;
}

std::string ReadFile(const fs::path& file) {
    // Throws for a folder or anything else that is not a file, with the system's reason.
    const std::uintmax_t size = fs::file_size(file);
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::system_error(errno, std::generic_category(), "cannot open " + file.u8string());
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.gcount() != static_cast<std::streamsize>(text.size())) {
        throw std::runtime_error(
            fmt::format("read {} of its {} bytes from {}", in.gcount(), size, file.u8string()));
    }
    return text;
}

// A name beside `file` that nothing has yet.
fs::path AsideName(const fs::path& file) {
    const std::tm now = LocalTime(std::time(nullptr));
    const std::string stamp =
        fmt::format(".damaged-{:04}{:02}{:02}-{:02}{:02}{:02}", now.tm_year + 1900, now.tm_mon + 1,
                    now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    for (int n = 1; n <= kMostAsideNames; ++n) {
        fs::path aside = file;
        aside += fs::u8path(n == 1 ? stamp : fmt::format("{}-{}", stamp, n));
        if (!fs::exists(fs::symlink_status(aside))) {
            return aside;
        }
    }
    throw std::runtime_error(
        fmt::format("{} names {}{}-N are all taken", kMostAsideNames, file.u8string(), stamp));
}

// Renames a file that is not to be read aside, never over anything; its new name. Throws where
// it cannot.
fs::path MoveAside(const fs::path& file) {
    fs::path aside = AsideName(file);
    fs::rename(file, aside);
    return aside;
}

// The file's values, none where there is no file. Throws Damage for a file of another form, and
// anything else for one that cannot be read.
std::map<std::string, std::string> ReadValues(const fs::path& file) {
    std::error_code error;
    if (fs::symlink_status(file, error).type() == fs::file_type::not_found) {
        return {};
    }
    if (error) {
        throw fs::filesystem_error("cannot look at it", file, error);
    }
    return Parse(ReadFile(file));
}

std::string Text(const std::map<std::string, std::string>& values) {
    std::string text(kHeader);
    for (const auto& [name, value] : values) {
        text += fmt::format("{} \"{}\"\n", name, Escaped(value));
    }
    return text;
}

fs::path LockFileOf(const fs::path& file) {
    fs::path lock = file;
    lock += ".lock";
    return lock;
}

}  // namespace

SavedVariables::SavedVariables(fs::path savedFile, Report reportLine)
    : file(std::move(savedFile)), lockFile(LockFileOf(file)), report(std::move(reportLine)) {
    Load();
}

void SavedVariables::Load() {
    std::lock_guard lock(mutex);
    // Taken so that a host writing the file meanwhile is not seen half-way (on Windows a file
    // being read cannot be renamed over) and so that two hosts never move it aside at once. A
    // folder where the lock cannot be taken is one where nothing can be written either, which
    // the first write reports; the file is read all the same.
    std::optional<FileLock> turn;
    try {
        turn.emplace(lockFile);
    } catch (const std::exception&) {
    }
    if (turn) {
        RemoveLeftoverTemporaryFiles();
    }
    std::string problem;
    try {
        values = ReadValues(file);
        return;
    } catch (const Damage& damage) {
        problem = fmt::format("{} is damaged ({})", file.u8string(), damage.what());
    } catch (const std::exception& error) {
        problem = fmt::format("cannot read {} ({})", file.u8string(), error.what());
    }
    values.clear();
    try {
        const fs::path aside = MoveAside(file);
        report(fmt::format("Saved console variables: {}; it is kept as {}, and the defaults apply",
                           problem, aside.u8string()));
    } catch (const std::exception& error) {
        saving = false;
        report(fmt::format(
            "Saved console variables: {}; it could not be moved aside ({}), so it stays as it is, "
            "the defaults apply and nothing is saved this run",
            problem, error.what()));
    }
}

void SavedVariables::RemoveLeftoverTemporaryFiles() {
    // With the lock held no writer is at work, so a temporary file is a crashed one's. What
    // cannot be looked at or removed stays; it harms nothing, as no write ever takes its name.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (IsTemporaryFileOf(file, entry->path())) {
            std::error_code kept;
            fs::remove(entry->path(), kept);
        }
    }
}

std::optional<std::string> SavedVariables::Find(const std::string& name) const {
    std::lock_guard lock(mutex);
    const auto position = values.find(name);
    if (position == values.end()) {
        return std::nullopt;
    }
    return position->second;
}

void SavedVariables::Change(const std::string& name, const std::string& value) {
    if (!IsWritableName(name)) {
        report(fmt::format(
            "Saved console variables: {} is not saved: a name that has spaces, quotes, control "
            "characters or starts with # would not read back",
            Escaped(name)));
        return;
    }
    std::lock_guard lock(mutex);
    values.insert_or_assign(name, value);
    unwritten.insert_or_assign(name, value);
}

void SavedVariables::Store(const std::string& name, const std::string& value) {
    Change(name, value);
    WriteChanges();
}

void SavedVariables::WriteChanges() {
    std::lock_guard lock(mutex);
    if (!saving || unwritten.empty()) {
        return;
    }
    try {
        // Read, changed and replaced in one turn: a write of another host between this one's
        // read and rename would be lost.
        const FileLock turn(lockFile);
        std::map<std::string, std::string> current = ReadForWrite();
        for (const auto& [name, value] : unwritten) {
            current.insert_or_assign(name, value);
        }
        ReplaceFileDurably(file, Text(current));
        values = std::move(current);
        unwritten.clear();
    } catch (const std::exception& error) {
        report(fmt::format("Saved console variables: cannot write {}: {}", file.u8string(),
                           error.what()));
    }
}

std::map<std::string, std::string> SavedVariables::ReadForWrite() {
    try {
        return ReadValues(file);
    } catch (const Damage& damage) {
        // Damaged since this run read it, by hand or by a program that is not a host: kept aside
        // as at the start, never written over, and in its place go the values this run last
        // knew, the nearest to what the user had. Should it not move, this write fails, and the
        // next change or the exit tries again.
        fs::path aside;
        try {
            aside = MoveAside(file);
        } catch (const std::exception& error) {
            throw std::runtime_error(
                fmt::format("it is damaged ({}) and could not be moved aside ({})", damage.what(),
                            error.what()));
        }
        report(fmt::format(
            "Saved console variables: {} is damaged ({}); it is kept as {}, and this run's values "
            "are written in its place",
            file.u8string(), damage.what(), aside.u8string()));
        return values;
    }
    // A file that cannot be read now (another program holding it, a share gone for a moment)
    // may read again later, so it is neither moved aside nor written over: the exception fails
    // this write, which the next change or the exit tries again.
}

}  // namespace standin_host
