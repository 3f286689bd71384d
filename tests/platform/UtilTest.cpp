/*
 * Checks how the local host name is chosen: a resolver answer of 1 to 79 characters wins, then the
 * node name, then "noname".
 */
#include "Util.h"

#include <gtest/gtest.h>

using tessaline::platform::ChooseHostName;
using tessaline::platform::LocalHostName;

TEST(LocalHostName, ResolverAnswerThenNodeNameThenNoname)
{
    const std::string c79(79, 'c'), c80(80, 'c');
    struct Case {
        std::string canonical, node, expected;
    } cases[] = {
        {"vm.example.org", "vm", "vm.example.org"},
        {c79, "vm", c79},
        {c80, "vm", "vm"},           // the resolver's answer is too long to trust
        {"", "vm", "vm"},            // no answer from the resolver
        {"", "", "noname"},
        {c80, "", "noname"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.canonical + " / " + c.node);
        EXPECT_EQ(ChooseHostName(c.canonical, c.node), c.expected);
    }
    // The real answer depends on the machine, so the test can ask only that there is one.
    EXPECT_FALSE(LocalHostName().empty());
}
