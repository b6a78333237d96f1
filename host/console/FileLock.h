#pragma once

#include <filesystem>

namespace standin_host {

// An exclusive lock between processes, and between objects of one process, on a file of its own:
// held from construction, waiting as long as another holds it, until the object goes or the
// process ends, however it ends, so that a host that crashed leaves no lock behind. The file is
// made where missing and never removed: a process could otherwise lock a file that another has
// just removed while a third makes it anew, and two would hold "the" lock at once.
class FileLock {
public:
    // Throws std::system_error (POSIX) or std::runtime_error (Windows) saying what failed on
    // which file, when the file cannot be made or opened, or the lock cannot be taken.
    explicit FileLock(const std::filesystem::path& file);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
#if defined(_WIN32)
    void* handle = nullptr;  // a HANDLE, kept without <windows.h> in this header
#else
    int descriptor = -1;
#endif
};

}  // namespace standin_host
