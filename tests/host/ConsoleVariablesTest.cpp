/*
 * Checks how ConsoleVariables stores values as text and passes them on to booleans bound to them.
 * The tests follow a variable's life: a value given up front, registration, binding, setting, and
 * dropping the bindings before registering again.
 */
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "host/console/ConsoleVariables.h"

using standin_host::ConsoleVariables;

namespace {

standin::CvarDefinition Definition(const std::string& name, const std::string& defaultValue) {
    standin::CvarDefinition definition;
    definition.name = name;
    definition.defaultValue = defaultValue;
    return definition;
}

TEST(ConsoleVariablesTest, ABoundBooleanFollowsTheNumberInTheValue) {
    struct Case {
        const char* value;
        bool expected;
    };
    // The leading number decides and anything but zero is true: "1abc" counts as 1, "0.5" is not
    // cut to 0, and text without a number, such as "yes" or "", counts as 0.
    const Case cases[] = {
        {"1", true}, {"0", false},   {"2", true},  {"-1", true},   {"0.0", false}, {"0.5", true},
        {"", false}, {"yes", false}, {" 1", true}, {"1abc", true}, {"00", false},
    };
    ConsoleVariables cvars;
    cvars.Register(Definition("bring_to_front", "1"));
    auto bound = std::make_shared<bool>(false);
    cvars.Bind("bring_to_front", bound);
    EXPECT_TRUE(*bound) << "binding takes the current value at once";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        *bound = !c.expected;
        ASSERT_TRUE(cvars.Set("bring_to_front", c.value));
        EXPECT_EQ(*bound, c.expected);
        // The text is kept as it was given, not rewritten to the number or boolean read from it.
        EXPECT_EQ(cvars.Get("bring_to_front"), std::string(c.value));
    }
}

TEST(ConsoleVariablesTest, ACommandLineValueReplacesTheDefaultAtRegistration) {
    // Given before the variable exists; it wins over the default "1", while "other" keeps its own.
    ConsoleVariables cvars(std::map<std::string, std::string>{{"bring_to_front", "0"}});
    cvars.Register(Definition("bring_to_front", "1"));
    cvars.Register(Definition("other", "7"));
    EXPECT_EQ(cvars.Get("bring_to_front"), "0");
    EXPECT_EQ(cvars.Get("other"), "7");
    auto bound = std::make_shared<bool>(true);
    cvars.Bind("bring_to_front", bound);
    EXPECT_FALSE(*bound);
}

TEST(ConsoleVariablesTest, AValueOutlivesThePluginButItsBindingsDoNot) {
    ConsoleVariables cvars;
    cvars.Register(Definition("bring_to_front", "1"));
    auto bound = std::make_shared<bool>(true);
    cvars.Bind("bring_to_front", bound);
    ASSERT_TRUE(cvars.Set("bring_to_front", "0"));

    cvars.DropBindings();
    // Only the test's own pointer may be left.
    EXPECT_EQ(bound.use_count(), 1) << "the host still holds the plugin's boolean";
    ASSERT_TRUE(cvars.Set("bring_to_front", "1"));
    // Still false from the "0" set before the bindings were dropped.
    EXPECT_FALSE(*bound) << "a dropped binding still follows the variable";

    // Loaded again: registering keeps what the user set.
    ASSERT_TRUE(cvars.Set("bring_to_front", "0"));
    // The default "1" must not overwrite the "0" already there.
    cvars.Register(Definition("bring_to_front", "1"));
    EXPECT_EQ(cvars.Get("bring_to_front"), "0");
}

TEST(ConsoleVariablesTest, UnknownNamesAreRefused) {
    ConsoleVariables cvars;
    EXPECT_FALSE(cvars.Set("missing", "1"));
    EXPECT_EQ(cvars.Get("missing"), std::nullopt);
    // Binding throws, whereas Set and Get report an unknown name through their result.
    EXPECT_THROW(cvars.Bind("missing", std::make_shared<bool>()), std::invalid_argument);
}

}  // namespace
