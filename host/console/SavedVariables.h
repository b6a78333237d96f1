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
// plugin left out of one run finds its settings in the next. Callable from any thread.
class SavedVariables {
public:
    static constexpr const char* kFileName = "standin-host.cfg";
    // Where a run that cannot read the file sees why, and where writes that fail are told.
    using Report = std::function<void(const std::string& line)>;

    // Reads `file` where it exists. A file that cannot be read, is not UTF-8 or holds a line of
    // another form is renamed aside (FILE.damaged-YYYYMMDD-HHMMSS, with -N added should that be
    // taken), never written over, and `report` gets one line that says what is wrong, where, and
    // the name it now has; the values then start empty, so that the defaults apply. Where even the
    // rename fails, the run keeps nothing, and the line says that too.
    SavedVariables(std::filesystem::path file, Report report);

    std::optional<std::string> Find(const std::string& name) const;
    // Keeps VALUE for NAME and, when that changes what the file holds, writes the file. A write
    // that fails is reported, one line, and tried again with the next change or Save.
    void Store(const std::string& name, const std::string& value);
    // Writes the file with every value kept, whether or not anything changed (at exit).
    void Save();

    const std::filesystem::path& File() const { return file; }

private:
    // Called with the mutex held.
    void Write();
    void Load();

    const std::filesystem::path file;
    const Report report;
    // Guards values and saving, and orders the writes of the file: a value stored later is
    // never overwritten by one written from an earlier state.
    mutable std::mutex mutex;
    std::map<std::string, std::string> values;
    // False when a damaged file could not be moved aside: it stays where it is, unwritten.
    bool saving = true;
};

}  // namespace standin_host
