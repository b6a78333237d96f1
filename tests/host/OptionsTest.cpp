#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/program/Options.h"

namespace {

using Values = std::map<std::string, std::string>;

TEST(OptionsTest, ConsoleVariableValuesTakeTheLastOfEachName) {
    struct Case {
        std::vector<std::string> arguments;
        Values values;
    };
    const Case cases[] = {
        {{"--set", "a=1"}, {{"a", "1"}}},
        {{"--set", "a=1", "--set", "b=2", "--set", "a=3"}, {{"a", "3"}, {"b", "2"}}},
        {{"--set", "a=x=y", "--set", "b="}, {{"a", "x=y"}, {"b", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.size());
        EXPECT_EQ(standin_host::ParseOptions(c.arguments).cvarOverrides, c.values);
    }
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--set", "=1"}, {"--set", "a"}, {"--set"}}) {
        EXPECT_THROW(standin_host::ParseOptions(wrong), std::invalid_argument);
    }
}

}  // namespace
