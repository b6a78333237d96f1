/*
 * Tests the host's check of a plugin's record and its loading of plugin libraries, both of which
 * refuse by throwing PluginLoadError. The record tests start from one valid record, spoil a single
 * field per case and look for a fragment of the error's text. The library test does the same with
 * paths that cannot give a plugin.
 */
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "host/plugins/PluginLibrary.h"

using Ostrel::Plugin::PluginInfo;
using standin_host::CheckPluginInfo;
using standin_host::PluginLoadError;

namespace {

std::shared_ptr<Ostrel::Plugin::OstrelPlugin>* FakeGetPlugin() { return nullptr; }
void FakeDeleteMe() {}
// Differs from FakeDeleteMe in its address alone, which is enough for field 8 to mismatch the
// pointer given to the check.
void OtherDeleteMe() {}

// Filled in place: a copy need not keep the zero padding of the integer slots.
void MakeValid(PluginInfo& record) {
    // Clears the padding too: a stray byte left in the upper half of slot 1 or 6 would get the
    // valid record refused.
    std::memset(&record, 0, sizeof record);
    record.apiBuildVersion = 95;
    record.fileName = "/src/plugin/TarnwickReplayPlayer.cpp";
    record.className = "TarnwickReplayPlayer";
    record.pluginName = "TarnwickReplayPlayer";
    record.pluginVersion = "1.2.0.224";
    record.pluginType = 1;
    record.initializeFunc = &FakeGetPlugin;
    record.deleteFunc = &FakeDeleteMe;
}

TEST(PluginInfoCheckTest, AcceptsTheRecordTheHostExpects) {
    PluginInfo record;
    MakeValid(record);
    EXPECT_NO_THROW(CheckPluginInfo(record, &FakeGetPlugin, &FakeDeleteMe));
}

TEST(PluginInfoCheckTest, NamesTheFirstFieldThatIsWrong) {
    struct Case {
        const char* name;
        std::function<void(PluginInfo&)> spoil;
        const char* message;
    };
    // The upper-half cases leave the number itself intact and set a byte beside it: byte 4 lies in
    // slot 1 (bytes 0 to 7), and 5 * 8 + 7 = 47 is the last byte of slot 6. Their messages leave
    // out the value found.
    const Case cases[] = {
        {"api version", [](PluginInfo& r) { r.apiBuildVersion = 94; },
         "has 94 in field 1, expected 95"},
        {"upper half of slot 1", [](PluginInfo& r) { reinterpret_cast<unsigned char*>(&r)[4] = 1; },
         "in field 1, expected 95"},
        {"no file name", [](PluginInfo& r) { r.fileName = nullptr; },
         "no text in field 2 (source file)"},
        {"no class name", [](PluginInfo& r) { r.className = nullptr; },
         "no text in field 3 (class name)"},
        {"no plugin name", [](PluginInfo& r) { r.pluginName = nullptr; },
         "no text in field 4 (plugin name)"},
        {"no version", [](PluginInfo& r) { r.pluginVersion = nullptr; },
         "no text in field 5 (version)"},
        {"plugin type", [](PluginInfo& r) { r.pluginType = 2; }, "has 2 in field 6, expected 1"},
        {"upper half of slot 6",
         [](PluginInfo& r) { reinterpret_cast<unsigned char*>(&r)[5 * 8 + 7] = 1; },
         "in field 6, expected 1"},
        {"other getPlugin", [](PluginInfo& r) { r.initializeFunc = nullptr; },
         "getPlugin in field 7"},
        {"other deleteMe", [](PluginInfo& r) { r.deleteFunc = &OtherDeleteMe; },
         "deleteMe in field 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginInfo record;
        MakeValid(record);
        c.spoil(record);
        try {
            CheckPluginInfo(record, &FakeGetPlugin, &FakeDeleteMe);
            // Reached when nothing was thrown; the loop still goes on to the other cases.
            ADD_FAILURE() << "accepted";
        } catch (const PluginLoadError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(PluginLibraryTest, SaysWhyALibraryCannotBeUsed) {
    struct Case {
        const char* path;
        const char* message;
    };
    const Case cases[] = {
        {"/nonexistent/TarnwickReplayPlayer.so",
         "cannot load /nonexistent/TarnwickReplayPlayer.so"},
        // A real shared library, but no plugin.
        {PLUGINSDK_LIBRARY, "exports no getPlugin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            // Loading happens in the constructor, so a refusal leaves no object behind.
            standin_host::PluginLibrary library(c.path);
            ADD_FAILURE() << "loaded";
        } catch (const PluginLoadError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

}  // namespace
