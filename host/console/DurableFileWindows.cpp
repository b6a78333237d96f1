/*
 * Creates, writes and renames files with Win32 calls, flushing the data before any rename.
 * WriteNewFlushed reports a name already taken as false, so that a caller can try another; other
 * failures throw std::runtime_error with the system's text and code. RenameFlushed is meant to
 * follow once the new file is complete and closed.
 */
#include <algorithm>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <windows.h>

#include "host/console/DurableFileSystem.h"
#include "host/wintext/WindowsErrorText.h"

namespace standin_host::durable_file {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& file) {
    // Read before the message is formatted, as calls made there may replace the thread's last
    // error.
    const DWORD code = GetLastError();
    throw std::runtime_error(
        fmt::format("{} {}: {} (error {})", what, file.u8string(), WindowsErrorText(code), code));
}

// Closes the handle however the work on it ends.
class Handle {
public:
    explicit Handle(HANDLE opened) : handle(opened) {}
    ~Handle() { CloseHandle(handle); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return handle; }

private:
    const HANDLE handle;
};

}  // namespace

std::uint32_t ThisProcessId() { return GetCurrentProcessId(); }

bool WriteNewFlushed(const std::filesystem::path& file, std::string_view bytes) {
    // CREATE_NEW checks and creates in one step, and a share mode of 0 keeps others from opening
    // the file until it is closed.
    const HANDLE opened = CreateFileW(file.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_EXISTS) {
            return false;
        }
        Fail("cannot create", file);
    }
    // Closes the file on return, which the later rename needs: with nothing shared, it would fail
    // while this handle was open.
    const Handle out(opened);
    while (!bytes.empty()) {
        // WriteFile takes at most a DWORD's worth at once.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (WriteFile(out.Get(), bytes.data(), chunk, &written, nullptr) == FALSE) {
            Fail("cannot write", file);
        }
        // Moves on by what was really written: 2.5 GiB takes at least three passes, as a chunk is
        // at most 1 GiB.
        bytes.remove_prefix(written);
    }
    if (FlushFileBuffers(out.Get()) == FALSE) {
        Fail("cannot flush to the disk", file);
    }
    return true;
}

void RenameFlushed(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Write-through: the call returns once the rename is on the disk.
    if (MoveFileExW(from.wstring().c_str(), to.wstring().c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == FALSE) {
        const DWORD code = GetLastError();
        throw std::runtime_error(fmt::format("cannot rename {} to {}: {} (error {})",
                                             from.u8string(), to.u8string(), WindowsErrorText(code),
                                             code));
    }
}

}  // namespace standin_host::durable_file
