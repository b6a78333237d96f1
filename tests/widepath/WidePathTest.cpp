#include "widepath/WidePath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(WidePathTest, PathsOfAnyScriptGoToWideStringsAndBack) {
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        {"dl/abc.replay", L"dl/abc.replay"},
        {"r\xC3\xA9play", L"r\u00E9play"},              // two bytes
        {"\xE6\x97\xA5\xE6\x9C\xAC", L"\u65E5\u672C"},  // three bytes
        {u8"\u202Eelif", L"\u202Eelif"},                // bytes of a path are no text to show: kept
        {"\xF0\x9F\x98\x80.replay", L"\U0001F600.replay"},  // four bytes, a pair on Windows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        const fs::path path = fs::u8path(c.utf8);
        EXPECT_EQ(tarnwick::WidePath(path), c.wide);
        EXPECT_EQ(tarnwick::PathFromWide(c.wide), path);
    }
}

#if !defined(_WIN32)  // Windows names are UTF-16: any path has a wide form
TEST(WidePathTest, PathThatIsNotUtf8HasNoWideForm) {
    for (const std::string bytes :
         {"\xFF", "a\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        try {
            tarnwick::WidePath(fs::path(bytes));
            ADD_FAILURE() << "no error raised";
        } catch (const fs::filesystem_error& error) {
            EXPECT_NE(std::string(error.what()).find("not valid UTF-8"), std::string::npos);
        }
    }
}
#endif

}  // namespace
