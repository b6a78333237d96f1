#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace standin_host {

// The values of the console variables that plugins register to be saved, kept across runs in
// one file of the host's data folder, as the game's host keeps them: one `NAME "VALUE"` a line,
// UTF-8, the value in double quotes with \" \\ \n \r \t and \xHH escaped, so that any value,
// bytes that are not UTF-8 included, reads back as it was written; blank lines and lines that
// start with # are skipped.
//
// The file also keeps the values of variables that no plugin registered this run, so that a
// plugin left out of one run finds its settings in the next. Hosts on one data folder keep each
// other's changes: a write takes the file as it is on the disk at that moment, sets in it only
// what this run changed since its last write, and replaces it whole, while no other host reads or
// writes it. Callable from any thread.
class SavedVariables {
public:
    static constexpr const char* kFileName = "standin-host.cfg";
    // Beside the file: held by whoever reads or writes it, so that hosts on one data folder
    // take turns.
    static constexpr const char* kLockFileName = "standin-host.cfg.lock";
    // Where a run that cannot read the file sees why, and where writes that fail are told.
    using Report = std::function<void(const std::string& line)>;

    // Reads `file` where it exists. A file that cannot be read, is not UTF-8 or holds a line of
    // another form is renamed aside (FILE.damaged-YYYYMMDD-HHMMSS, with -N added should that be
    // taken), never written over, and `report` gets one line that says what is wrong, where, and
    // the name it now has; the values then start empty, so that the defaults apply. Where even the
    // rename fails, the run keeps nothing, and the line says that too. Temporary files that a
    // crashed writer left beside the file are removed.
    SavedVariables(std::filesystem::path file, Report report);

    std::optional<std::string> Find(const std::string& name) const;
    // Keeps VALUE for NAME as a change of this run, for the next WriteChanges; touches no file,
    // so that it can be called under a lock that the game's thread waits for.
    void Change(const std::string& name, const std::string& value);
    // Writes the changes not written yet, if any, into the file as it is now. A write that fails
    // is reported, one line, and its changes are tried again by the next call (as at exit).
    void WriteChanges();
    // Change, then WriteChanges.
    void Store(const std::string& name, const std::string& value);

    const std::filesystem::path& File() const { return file; }

private:
    void Load();
    // The following are called with the mutex held.
    void RemoveLeftoverTemporaryFiles();
    // The file's values as they are now on the disk, for a write to build on.
    std::map<std::string, std::string> ReadForWrite();

    const std::filesystem::path file;
    const std::filesystem::path lockFile;
    const Report report;
    // Guards the members below and orders the writes of the file: a value changed later is
    // never overwritten by one written from an earlier state.
    mutable std::mutex mutex;
    // The file as this run last read or wrote it, with the changes not written yet.
    std::map<std::string, std::string> values;
    // What this run changed since its last write that succeeded: the only names a write sets,
    // so that it never undoes what another host wrote meanwhile.
    std::map<std::string, std::string> unwritten;
    // False when a damaged file could not be moved aside: it stays where it is, unwritten.
    bool saving = true;
};

}  // namespace standin_host
