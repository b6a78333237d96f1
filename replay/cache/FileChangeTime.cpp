/*
 * Reads when a file last changed, as a count in the platform's own unit, and turns such a count
 * into calendar time. Windows counts 100-nanosecond ticks from 1601, the other branch nanoseconds
 * from 1970, so a count only makes sense to the CalendarTimeOf of the same build. A failed reading
 * is told by error, with 0 returned beside it.
 */
#include "replay/cache/FileChangeTime.h"

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#else
#  include <sys/stat.h>

#  include <cerrno>
#endif

namespace tarnwick {

#if defined(_WIN32)

FileChangeTime ReadFileChangeTime(const std::filesystem::path& file, std::error_code& error) {
    error.clear();
    // The handle lets every other one be: the game may be playing the replay, and a download may
    // rename another file over it meanwhile.
    const HANDLE handle = CreateFileW(
        file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error.assign(static_cast<int>(GetLastError()), std::system_category());
        return 0;
    }
    FILE_BASIC_INFO info{};
    const BOOL read = GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof(info));
    if (read == FALSE) {
        // Taken before CloseHandle, which may overwrite the thread's last error.
        error.assign(static_cast<int>(GetLastError()), std::system_category());
    }
    CloseHandle(handle);
    return read == FALSE ? 0 : info.ChangeTime.QuadPart;
}

std::time_t CalendarTimeOf(FileChangeTime changeTime) {
    // Windows counts 100-nanosecond ticks from 1601.
    constexpr FileChangeTime kTicksPerSecond = 10000000;
    // For example, 116444736010000000 ticks are 11644473601 seconds from 1601, which gives 1, one
    // second into 1970.
    constexpr FileChangeTime kSecondsFrom1601To1970 = 11644473600;
    return static_cast<std::time_t>(changeTime / kTicksPerSecond - kSecondsFrom1601To1970);
}

#else

namespace {

constexpr FileChangeTime kNanosecondsPerSecond = 1000000000;

}  // namespace

FileChangeTime ReadFileChangeTime(const std::filesystem::path& file, std::error_code& error) {
    error.clear();
    struct stat status {};
    // Looks at a symbolic link itself, not its target, as the reparse point flag does on Windows.
    if (::lstat(file.c_str(), &status) != 0) {
        error.assign(errno, std::generic_category());
        return 0;
    }
    // Widened before multiplying, so the product is not computed in a narrower time_t: 2 s and 5
    // ns give 2000000005.
    return static_cast<FileChangeTime>(status.st_ctim.tv_sec) * kNanosecondsPerSecond +
           static_cast<FileChangeTime>(status.st_ctim.tv_nsec);
}

std::time_t CalendarTimeOf(FileChangeTime changeTime) {
    // The division drops the part of a second: 2000000005 gives 2.
    return static_cast<std::time_t>(changeTime / kNanosecondsPerSecond);
}

#endif

}  // namespace tarnwick
