/*
 * Creates, writes and renames files with POSIX calls, syncing each step to the disk.
 * WriteNewFlushed comes first and RenameFlushed after it, so that the final name never leads to
 * bytes still unwritten. A name already taken is an ordinary false result; other failures become a
 * std::system_error built from errno.
 */
#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "host/console/DurableFileSystem.h"

namespace standin_host::durable_file {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& file) {
    throw std::system_error(errno, std::generic_category(), what + " " + file.u8string());
}

// Closes the descriptor however the work on it ends.
class Descriptor {
public:
    explicit Descriptor(int opened) : descriptor(opened) {}
    ~Descriptor() { close(descriptor); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return descriptor; }

private:
    const int descriptor;
};

}  // namespace

std::uint32_t ThisProcessId() { return static_cast<std::uint32_t>(getpid()); }

bool WriteNewFlushed(const std::filesystem::path& file, std::string_view bytes) {
    // O_EXCL makes the check and the creation one step, so two writers can never both get the same
    // name.
    const int opened = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (opened < 0) {
        if (errno == EEXIST) {
            return false;
        }
        Fail("cannot create", file);
    }
    const Descriptor out(opened);
    while (!bytes.empty()) {
        const ssize_t written = write(out.Get(), bytes.data(), bytes.size());
        if (written < 0) {
            // A signal came before any byte was written, so the same bytes are tried again.
            if (errno == EINTR) {
                continue;
            }
            Fail("cannot write", file);
        }
        // A write may take only part: if 4 of 10 bytes went out, the next pass starts at the
        // fifth.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (fsync(out.Get()) != 0) {
        Fail("cannot flush to the disk", file);
    }
    return true;
}

void RenameFlushed(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (rename(from.c_str(), to.c_str()) != 0) {
        // Copied first, since building the message may change errno.
        const int error = errno;
        throw std::system_error(error, std::generic_category(),
                                "cannot rename " + from.u8string() + " to " + to.u8string());
    }
    // The rename is an entry of the folder, on the disk once the folder is flushed.
    const std::filesystem::path folder = to.parent_path().empty() ? "." : to.parent_path();
    const int opened = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // From here on a failure throws although the rename has already taken effect.
    if (opened < 0) {
        Fail("cannot open the folder", folder);
    }
    const Descriptor directory(opened);
    if (fsync(directory.Get()) != 0) {
        Fail("cannot flush to the disk the folder", folder);
    }
}

}  // namespace standin_host::durable_file
