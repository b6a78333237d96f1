#include "host/console/FileLock.h"

#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <windows.h>

#include "host/wintext/WindowsErrorText.h"

namespace standin_host {

namespace {

std::runtime_error Failure(const std::string& what, const std::filesystem::path& file) {
    const DWORD code = GetLastError();
    return std::runtime_error(
        fmt::format("{} {}: {} (error {})", what, file.u8string(), WindowsErrorText(code), code));
}

}  // namespace

FileLock::FileLock(const std::filesystem::path& file) {
    // Shared for every use, so that holding it open never stops another process opening it to
    // wait for the lock.
    const HANDLE opened = CreateFileW(file.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        throw Failure("cannot open the lock file", file);
    }
    OVERLAPPED start{};
    // The first byte stands for the whole file; a lock may lie past a file's end.
    if (LockFileEx(opened, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &start) == FALSE) {
        const std::runtime_error failure = Failure("cannot lock", file);
        CloseHandle(opened);
        throw failure;
    }
    handle = opened;
}

FileLock::~FileLock() {
    // Closing the handle releases its lock.
    CloseHandle(static_cast<HANDLE>(handle));
}

}  // namespace standin_host
