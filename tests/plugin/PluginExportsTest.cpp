#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "SharedLibrary.h"

namespace {

#if !defined(_WIN32)  // a DLL's export table is checked with objdump (cmake/CheckDllExports.cmake)

// The names the dynamic symbol table defines, as `nm -D --defined-only` lists them.
std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
    const std::string command = "nm -D --defined-only '" + library + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> output(popen(command.c_str(), "r"), pclose);
    std::set<std::string> names;
    char line[4096];
    while (output && std::fgets(line, sizeof line, output.get()) != nullptr) {
        std::string text(line);
        text.erase(text.find_last_not_of("\r\n") + 1);
        names.insert(text.substr(text.rfind(' ') + 1));
    }
    return names;
}

TEST(PluginExportsTest, EntryPointsAreExportedUnderPlainNamesAndNothingElseLeaks) {
    const std::set<std::string> names = DefinedDynamicSymbols(TARNWICK_PLUGIN_LIBRARY);
    for (const char* name : {"getPlugin", "deleteMe", "exports"}) {
        EXPECT_EQ(names.count(name), 1u) << name;
    }
    for (const std::string& name : names) {
        // Only our entry points and the plugin base class: the copies of Dear ImGui, fmt and the
        // WebSocket library inside the plugin must not clash with the host's.
        const bool expected = name == "getPlugin" || name == "deleteMe" || name == "exports" ||
                              name.find("OstrelPlugin") != std::string::npos;
        EXPECT_TRUE(expected) << name;
    }
}
#endif

TEST(PluginExportsTest, DescriptionRecordHoldsEveryFieldInItsSlot) {
    SharedLibrary library(TARNWICK_PLUGIN_LIBRARY);
    ASSERT_TRUE(library.IsLoaded()) << library.Error();
    const auto* slots = static_cast<const std::uint64_t*>(library.Symbol("exports"));
    ASSERT_NE(slots, nullptr);
    const auto text = [&](int slot) {
        return std::string(reinterpret_cast<const char*>(slots[slot]));
    };

    EXPECT_EQ(slots[0], 95u);  // a 32-bit 95 with the upper four bytes zero
    const std::string sourceFile = text(1);
    EXPECT_EQ(sourceFile.front(), '/');
    EXPECT_EQ(sourceFile.substr(sourceFile.size() - std::strlen("plugin/TarnwickReplayPlayer.cpp")),
              "plugin/TarnwickReplayPlayer.cpp");
    EXPECT_EQ(text(2), "TarnwickReplayPlayer");
    EXPECT_EQ(text(3), "TarnwickReplayPlayer");
    EXPECT_EQ(text(4), "1.2.0.224");
    EXPECT_EQ(slots[5], 1u);
    EXPECT_EQ(reinterpret_cast<void*>(slots[6]), library.Symbol("getPlugin"));
    EXPECT_EQ(reinterpret_cast<void*>(slots[7]), library.Symbol("deleteMe"));
    EXPECT_TRUE(library.Close()) << library.Error();
}

}  // namespace
