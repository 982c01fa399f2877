#include "support.h"

#include <gtest/gtest.h>

TEST(Cli, NoArgumentsPrintsHint)
{
    scratch dir;
    run_result r = run_tool(dir, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Type 'polywind -h' to get help.\n");
    EXPECT_EQ(r.err, "");
}
