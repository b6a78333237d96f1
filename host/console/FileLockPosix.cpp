#include "host/console/FileLock.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace standin_host {

FileLock::FileLock(const std::filesystem::path& file) {
    descriptor = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot open the lock file " + file.u8string());
    }
    // flock, not fcntl's locks: those are the process's, so two holders in one process would not
    // exclude each other, and closing any descriptor of the file would drop them.
    while (flock(descriptor, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            close(descriptor);
            throw std::system_error(error, std::generic_category(),
                                    "cannot lock " + file.u8string());
        }
    }
}

FileLock::~FileLock() {
    // Closing the only descriptor of the open file releases its lock.
    close(descriptor);
}

}  // namespace standin_host
