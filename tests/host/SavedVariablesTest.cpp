/*
 * Tests the file that keeps console variables between runs: its text format, what happens to a
 * damaged or unreadable file, and how writes from several hosts combine. Most tests store through
 * one SavedVariables object and then open a second on the same file, so that what is checked comes
 * from the disk and not from memory. Lines reported by the objects collect in the fixture, where
 * an empty list means that nothing went wrong. Some tests put ConsoleVariables on top, to check
 * which of default, file and command line wins. The last but one runs two child processes against
 * one file.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TemporaryFolder.h"
#include "TestChild.h"
#include "host/console/ConsoleVariables.h"
#include "host/console/SavedVariables.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using standin_host::ConsoleVariables;
using standin_host::SavedVariables;
using namespace std::chrono_literals;

constexpr auto kDeadline = 60s;

// Binary, so that line ends come back unchanged. A file that cannot be opened reads as an empty
// string.
std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole file. A failed assertion returns from this helper alone; the calling test
// runs on, marked as failed.
void WriteBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.flush()) << file;
}

standin::CvarDefinition Definition(const std::string& name, const std::string& defaultValue,
                                   bool saveToConfig) {
    standin::CvarDefinition definition;
    definition.name = name;
    definition.defaultValue = defaultValue;
    definition.saveToConfig = saveToConfig;
    return definition;
}

// A data folder with the saved variables' file in it, and the lines its reader reports.
class SavedVariablesTest : public ::testing::Test {
protected:
    fs::path File() const { return folder.Path() / SavedVariables::kFileName; }

    // Reads the file anew at each call, so a fresh object shows what has reached the disk. The
    // reporter captures the fixture, which the object must not outlive.
    SavedVariables Open() {
        return SavedVariables(File(),
                              [this](const std::string& line) { reported.push_back(line); });
    }

    // The names in the folder other than the file itself and its lock.
    std::vector<fs::path> Others() const {
        // In the order the directory gives, which is unspecified: callers with more than one entry
        // must sort or compare.
        std::vector<fs::path> others;
        for (const auto& entry : fs::directory_iterator(folder.Path())) {
            const fs::path name = entry.path().filename();
            if (name != SavedVariables::kFileName && name != SavedVariables::kLockFileName) {
                others.push_back(entry.path());
            }
        }
        return others;
    }

    TemporaryFolder folder;
    // Shared by every object that Open returns, so a test that counts lines in a loop clears it
    // first.
    std::vector<std::string> reported;
};

TEST_F(SavedVariablesTest, AnyValueReadsBackAsItWasStored) {
    // The s suffix on the value with control characters keeps its embedded null; as a plain
    // literal it would end after "nul".
    const std::map<std::string, std::string> values = {
        {"empty", ""},
        {"spaces", "  at both ends  "},
        {"quotes", "say \"hi\" \""},
        {"backslashes", "C:\\dl\\ and \\\" and \\x41 and \\"},
        {"line_breaks", "one\ntwo\r\nthree\r"},
        {"tab", "a\tb"},
        {"controls", "nul\0bell\x07 del\x7F esc\x1B"s},
        {"utf8", "h\xC3\xA9llo \xE2\x9C\x93 \xE6\x97\xA5\xF0\x9F\x8E\xAE"},
        {"not_utf8", "\xFF\xFE lone \x80 cut \xE2\x9C overlong \xC0\xAF surrogate \xED\xA0\x80"},
        {"hash", "# not a comment"},
        {"word.with-punctuation:1", "tarnwick.com:8443"},
    };
    {
        SavedVariables saved = Open();
        for (const auto& [name, value] : values) {
            saved.Store(name, value);
        }
    }
    // A second object, so that the values must have passed through the file's quoting and back.
    const SavedVariables again = Open();
    for (const auto& [name, value] : values) {
        SCOPED_TRACE(name);
        EXPECT_EQ(again.Find(name), value);
    }
    EXPECT_EQ(reported, std::vector<std::string>{});

    // Readable as it stands: a plain value is written as it is, and no byte that is not UTF-8 is.
    const std::string text = ReadBytes(File());
    // The line breaks on both sides pin the complete line: this value needs no escape.
    EXPECT_NE(text.find("\nword.with-punctuation:1 \"tarnwick.com:8443\"\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nutf8 \"h\xC3\xA9llo \xE2\x9C\x93"), std::string::npos) << text;
    // Each byte that is not part of valid UTF-8 becomes a backslash, an x and two hexadecimal
    // digits, so byte 0xFF is written as the four characters \xFF.
    EXPECT_NE(text.find("\nnot_utf8 \"\\xFF\\xFE lone \\x80"), std::string::npos) << text;
    EXPECT_EQ(Others(), std::vector<fs::path>{}) << "no temporary file is left behind";
}

TEST_F(SavedVariablesTest, ReadsWhatAPersonMayWriteByHand) {
    // Mixes a byte order mark, both kinds of line end, blank and indented lines, a tab between
    // name and value, and a last line without a line end. The escapes \x4a and \x4B show that
    // hexadecimal digits of either case are read: 0x4A is J and 0x4B is K.
    WriteBytes(File(),
               "\xEF\xBB\xBF# kept by hand\r\n"
               "\r\n"
               "   a   \"1\"   \r\n"
               "\t# indented comment\n"
               "b\t\"x\\ty\"\n"
               "a \"2\"\n"
               "c \"\\x4a\\x4B\"");
    const SavedVariables saved = Open();
    EXPECT_EQ(saved.Find("a"), "2") << "the last line of a name counts";
    EXPECT_EQ(saved.Find("b"), "x\ty");
    EXPECT_EQ(saved.Find("c"), "JK");
    EXPECT_EQ(saved.Find("#"), std::nullopt);
    EXPECT_EQ(reported, std::vector<std::string>{});
}

TEST_F(SavedVariablesTest, ADamagedFileIsKeptAsideWithOneLineAndTheDefaultsApply) {
    struct Case {
        std::string text;
        std::string where;
        std::string why;
    };
    const Case cases[] = {
        {"a \"1\"\nb \"2", "line 2, column 5", "the value of b has no closing quote"},
        {"a 1\n", "line 1, column 3", "the value of a must follow its name, in double quotes"},
        {"a\n", "line 1, column 2", "the value of a must follow its name, in double quotes"},
        {"a\"1\"\n", "line 1, column 2", "the value of a must follow its name, in double quotes"},
        {"\"1\"\n", "line 1, column 1", "a line must be NAME \"VALUE\", and this one has no name"},
        {"a \"1\" b\n", "line 1, column 7", "text after the closing quote of a"},
        {"a \"1\"\n\nb \"\\q\"\n", "line 3, column 4", "an unknown escape \\q"},
        {"a \"\\x4\"\n", "line 1, column 4", "\\x needs two hexadecimal digits"},
        {"a \"1\\", "line 1, column 5", "a backslash at the end of the line"},
        {"a \"1\"\nb \"caf\xE9\"\n", "line 2, column 7", "not UTF-8 (byte 0xE9)"},
        {"a\x01 \"1\"\n", "line 1, column 2", "a control character in the name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        reported.clear();
        // The cases share one folder. Files kept aside by the case before must go, or the counts
        // of one and two below would be wrong. Others returns a finished list, so removing entries
        // here does not disturb a directory walk.
        for (const fs::path& other : Others()) {
            fs::remove(other);
        }
        WriteBytes(File(), c.text);

        SavedVariables saved = Open();
        // In several cases the line for a is valid and the damage comes later; even so, that value
        // is not used.
        EXPECT_EQ(saved.Find("a"), std::nullopt) << "nothing of a damaged file is taken";
        ASSERT_EQ(reported.size(), 1u);
        const std::string& line = reported[0];
        EXPECT_NE(line.find(File().u8string() + " is damaged (" + c.where + ": " + c.why + ")"),
                  std::string::npos)
            << line;
        EXPECT_FALSE(fs::exists(File()));
        const std::vector<fs::path> aside = Others();
        ASSERT_EQ(aside.size(), 1u);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(aside[0].filename().u8string().rfind(
                      std::string(SavedVariables::kFileName) + ".damaged-", 0),
                  0u)
            << aside[0];
        EXPECT_NE(line.find("it is kept as " + aside[0].u8string() + ", and the defaults apply"),
                  std::string::npos)
            << line;
        EXPECT_EQ(ReadBytes(aside[0]), c.text);

        // Saving again starts a new file and leaves the damaged one as it is.
        saved.Store("a", "3");
        EXPECT_EQ(Open().Find("a"), "3");
        EXPECT_EQ(ReadBytes(aside[0]), c.text);

        // Damaged while this run goes on (by hand, or by a program that is not this one), the file
        // is kept aside as well, and the write goes on in its place.
        WriteBytes(File(), c.text);
        reported.clear();
        saved.Store("b", "4");
        ASSERT_EQ(reported.size(), 1u);
        std::vector<fs::path> bothAside = Others();
        ASSERT_EQ(bothAside.size(), 2u);
        // The directory may list the two in either order, so the new one is whichever is not the
        // first.
        const fs::path secondAside = bothAside[0] == aside[0] ? bothAside[1] : bothAside[0];
        EXPECT_EQ(ReadBytes(secondAside), c.text);
        EXPECT_NE(reported[0].find(File().u8string() + " is damaged (" + c.where + ": " + c.why +
                                   "); it is kept as " + secondAside.u8string() +
                                   ", and this run's values are written in its place"),
                  std::string::npos)
            << reported[0];
        const SavedVariables afterDamage = Open();
        // The damaged text replaced the line for a, so this value can come only from what the run
        // remembers: the write puts back its earlier changes along with b.
        EXPECT_EQ(afterDamage.Find("a"), "3");
        EXPECT_EQ(afterDamage.Find("b"), "4");
    }
}

// Three damaged files follow each other at once, so a name that repeated within the run would let
// one replace another and leave fewer than three.
TEST_F(SavedVariablesTest, EveryDamagedFileIsKeptUnderANameOfItsOwn) {
    const std::vector<std::string> texts = {"first \"", "second \"", "third \""};
    for (const std::string& text : texts) {
        WriteBytes(File(), text);
        // The temporary object is enough: its constructor reads the file and moves it away, which
        // frees the name for the next text.
        Open();
    }
    ASSERT_EQ(reported.size(), texts.size());
    std::vector<std::string> kept;
    for (const fs::path& aside : Others()) {
        kept.push_back(ReadBytes(aside));
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"first \"", "second \"", "third \""}));
}

TEST_F(SavedVariablesTest, AFileThatCannotBeReadIsKeptAsideToo) {
    // A folder where the file should be: no system reads it as a file, whoever runs the test.
    fs::create_directory(File());
    // A file within the folder shows later that the folder was moved whole and not emptied.
    WriteBytes(File() / "inside", "kept");

    SavedVariables saved = Open();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("cannot read " + File().u8string() + " ("), std::string::npos)
        << reported[0];
    const std::vector<fs::path> aside = Others();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_NE(reported[0].find("it is kept as " + aside[0].u8string()), std::string::npos)
        << reported[0];
    EXPECT_EQ(ReadBytes(aside[0] / "inside"), "kept");

    // With the folder out of the way, an ordinary file can take its name.
    saved.Store("a", "1");
    EXPECT_EQ(Open().Find("a"), "1");
}

TEST_F(SavedVariablesTest, AFailedWriteIsReportedAndTriedAgain) {
    // The file's folder is a file: nothing can be written in it.
    const fs::path blocked = folder.Path() / "not-a-folder";
    WriteBytes(blocked, "");
    // Opening reports nothing here: the single line counted below is the one for the failed write.
    SavedVariables saved(blocked / SavedVariables::kFileName,
                         [this](const std::string& line) { reported.push_back(line); });
    saved.Store("a", "1");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].rfind("Saved console variables: cannot write " +
                                    (blocked / SavedVariables::kFileName).u8string() + ": ",
                                0),
              0u)
        << reported[0];
    EXPECT_EQ(saved.Find("a"), "1") << "the value stays for this run";

    fs::remove(blocked);
    fs::create_directory(blocked);
    // The failed change is still pending, so this call writes it without a new Store. Success adds
    // no line, and the count stays at 1.
    saved.WriteChanges();
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_EQ(SavedVariables(blocked / SavedVariables::kFileName, nullptr).Find("a"), "1");

    // With every change written, the exit writes nothing: another host's later file stays.
    WriteBytes(blocked / SavedVariables::kFileName, "a \"from another host\"\n");
    // Nothing is pending now. Were the file written regardless, a would go back to 1.
    saved.WriteChanges();
    EXPECT_EQ(SavedVariables(blocked / SavedVariables::kFileName, nullptr).Find("a"),
              "from another host");
}

TEST_F(SavedVariablesTest, ACrashedWritersTemporaryFileIsRemovedAndNothingElse) {
    fs::path leftover = File();
    leftover += ".4242-1.tmp";
    WriteBytes(leftover, "half a fi");
    // Shares the saved file's prefix and the .tmp ending with the leftover and differs only
    // between them, so a cleanup that went by the ending alone would delete a person's file.
    fs::path notOurs = File();
    notOurs += ".notes.tmp";
    WriteBytes(notOurs, "a person's own");
    Open().Store("a", "1");
    EXPECT_EQ(reported, std::vector<std::string>{});
    EXPECT_EQ(Open().Find("a"), "1");
    EXPECT_EQ(Others(), std::vector<fs::path>{notOurs});
}

TEST_F(SavedVariablesTest, AVariableToSaveIsWrittenWhenItChangesAndOthersAreNot) {
    SavedVariables saved = Open();
    // cvars keeps using saved through the pointer, so saved is declared first and destroyed last.
    ConsoleVariables cvars({}, &saved);
    cvars.Register(Definition("kept", "1", true));
    cvars.Register(Definition("passing", "1", false));
    EXPECT_FALSE(fs::exists(File())) << "registered, a default is not a change to keep";

    ASSERT_TRUE(cvars.Set("kept", "0"));
    ASSERT_TRUE(cvars.Set("passing", "0"));
    const SavedVariables written = Open();
    EXPECT_EQ(written.Find("kept"), "0") << "written as it changes, before any exit";
    EXPECT_EQ(written.Find("passing"), std::nullopt);
    EXPECT_EQ(reported, std::vector<std::string>{});
}

// The command line's value is for its run only: the file keeps what was chosen before.
TEST_F(SavedVariablesTest, TheCommandLineWinsOverTheFileWhichWinsOverTheDefault) {
    // inFile and onCommandLine are empty where that source gives no value. fileAfter is what the
    // file must hold once the variable is registered, empty when it must have no line for it.
    struct Case {
        std::optional<std::string> inFile;
        std::optional<std::string> onCommandLine;
        bool saveToConfig;
        std::string expected;
        std::optional<std::string> fileAfter;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, true, "default", std::nullopt},
        {"saved", std::nullopt, true, "saved", "saved"},
        {"saved", "given", true, "given", "saved"},
        {std::nullopt, "given", true, "given", std::nullopt},
        // Not registered to be saved, a variable takes nothing from the file.
        {"saved", std::nullopt, false, "default", "saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected + (c.saveToConfig ? ", saved" : ", not saved"));
        // Starts each case without a file; removing one that does not exist is no error.
        fs::remove(File());
        if (c.inFile) {
            WriteBytes(File(), "v \"" + *c.inFile + "\"\n");
        }
        std::map<std::string, std::string> overrides;
        if (c.onCommandLine) {
            overrides["v"] = *c.onCommandLine;
        }
        SavedVariables saved = Open();
        ConsoleVariables cvars(overrides, &saved);
        cvars.Register(Definition("v", "default", c.saveToConfig));
        // As a plugin unloaded and loaded again registers it.
        cvars.Register(Definition("v", "default", c.saveToConfig));
        // For the third case the file says "saved" and the command line "given": the variable
        // reads "given", while the file checked next still says "saved".
        EXPECT_EQ(cvars.Get("v"), c.expected);
        EXPECT_EQ(Open().Find("v"), c.fileAfter);
    }
    EXPECT_EQ(reported, std::vector<std::string>{});
}

TEST_F(SavedVariablesTest, ValuesOfVariablesNoPluginRegisteredAreKept) {
    // The first name is never registered below, so it reaches the new file only if the write
    // carries over lines it knows nothing about.
    WriteBytes(File(), "other_plugin_setting \"keep me\"\nkept \"0\"\n");
    {
        SavedVariables saved = Open();
        ConsoleVariables cvars({}, &saved);
        cvars.Register(Definition("kept", "1", true));
        EXPECT_EQ(cvars.Get("kept"), "0");
        ASSERT_TRUE(cvars.Set("kept", "5"));
        saved.WriteChanges();
    }
    const SavedVariables again = Open();
    EXPECT_EQ(again.Find("other_plugin_setting"), "keep me");
    EXPECT_EQ(again.Find("kept"), "5");
    EXPECT_EQ(reported, std::vector<std::string>{});
}

// Two hosts on one data folder, each changing its own variable and one they share: a write
// takes in what the other wrote meanwhile, and undoes none of it.
TEST_F(SavedVariablesTest, AWriteKeepsWhatAnotherHostWroteSinceThisOneRead) {
    // Both open before there is a file, so neither learns of the other's values except by reading
    // the file again when it writes.
    SavedVariables first = Open();
    SavedVariables second = Open();
    first.Store("shared", "from first");
    // This object has not seen the shared variable; writing only what it holds in memory would
    // drop it from the file.
    second.Store("second_own", "2");
    second.Store("shared", "from second");
    // The first object still remembers shared as "from first". It must write only its new change
    // over the file's present content, or it would undo the second's later value.
    first.Store("first_own", "1");
    const SavedVariables after = Open();
    EXPECT_EQ(after.Find("first_own"), "1");
    EXPECT_EQ(after.Find("second_own"), "2");
    EXPECT_EQ(after.Find("shared"), "from second") << "the later change stands";
    EXPECT_EQ(reported, std::vector<std::string>{});
}

// The same between two processes writing at once, as two hosts started together do: often
// enough that writes overlap, and neither loses a change nor leaves a file that reads as damaged.
TEST(SavedVariablesBetweenProcessesTest, TwoProcessesWritingOneFileKeepEachOthersChanges) {
    constexpr int kWrites = 40;
    // The child's side: it takes the file's path from its input, says that it is ready, and waits
    // for a line before it writes. Its role serves as the variable's name, so each child changes a
    // variable of its own.
    if (IsTestChild()) {
        std::string file;
        std::string go;
        std::getline(std::cin, file);
        SavedVariables saved(fs::u8path(file),
                             [](const std::string& line) { ADD_FAILURE() << line; });
        // std::endl flushes as well; without that the line could stay in the buffer while the
        // parent waits for it.
        std::cout << "ready" << std::endl;
        std::getline(std::cin, go);
        for (int write = 1; write <= kWrites; ++write) {
            // Counts up to 40 under one name. A writer that put back an old copy of the file would
            // set the other's count back, and after the other's last write nothing would repair
            // it.
            saved.Store(TestChildRole(), std::to_string(write));
        }
        return;
    }
    constexpr int kRounds = 5;
    // Each round has a new folder, so counts from an earlier round cannot hide a lost change.
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TemporaryFolder folder;
        const fs::path file = folder.Path() / SavedVariables::kFileName;
        std::vector<std::unique_ptr<TestChild>> writers;
        for (const char* name : {"first", "second"}) {
            writers.push_back(std::make_unique<TestChild>(name));
            writers.back()->WriteLine(file.u8string());
            ASSERT_TRUE(writers.back()->WaitForLine("ready", kDeadline))
                << writers.back()->Output();
        }
        // Released only after both have opened the file and reported ready, so that start-up time
        // does not keep their writes apart.
        for (const auto& writer : writers) {
            writer->WriteLine("go");
        }
        for (const auto& writer : writers) {
            // Both must have ended before the file is read and the folder searched, since a
            // running writer may still have a temporary file there.
            ASSERT_EQ(writer->WaitForExit(kDeadline), 0) << writer->Output();
        }

        std::vector<std::string> reported;
        const SavedVariables after(
            file, [&reported](const std::string& line) { reported.push_back(line); });
        EXPECT_EQ(reported, std::vector<std::string>{}) << "the file reads as it was written";
        EXPECT_EQ(after.Find("first"), std::to_string(kWrites));
        EXPECT_EQ(after.Find("second"), std::to_string(kWrites));
        for (const auto& entry : fs::directory_iterator(folder.Path())) {
            const std::string name = entry.path().filename().u8string();
            EXPECT_TRUE(name == SavedVariables::kFileName || name == SavedVariables::kLockFileName)
                << name << " is left in the folder";
        }
    }
}

TEST_F(SavedVariablesTest, ANameThatWouldNotReadBackIsReportedAndNotSaved) {
    SavedVariables saved = Open();
    // Each would break a line of the form NAME "VALUE": no name at all, a space or tab that ends
    // the name early, a quote that starts the value, or a # that makes the line a comment.
    for (const std::string name : {"", "with space", "with\"quote", "#hash", "tab\tbed"}) {
        SCOPED_TRACE(name);
        reported.clear();
        saved.Store(name, "1");
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_NE(reported[0].find("is not saved"), std::string::npos) << reported[0];
        // Refused in memory as well, unlike a value whose write failed, which stays for the run.
        EXPECT_EQ(saved.Find(name), std::nullopt);
    }
    EXPECT_FALSE(fs::exists(File()));
}

}  // namespace
