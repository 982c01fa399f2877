// The built tool at the limits of its surroundings: address-space limits, closed and shared
// standard descriptors, directories that keep what they hold, signals during a write.
#include "support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A strip of n triangles, each sharing one edge with the next, every second one turned, so
// that -n has a long walk to do and the numbers have several widths.
std::string strip_text(long n)
{
    std::string text;
    for (long i = 0; i < n; i++) {
        std::string x0 = std::to_string(i / 2), x1 = std::to_string(i / 2 + 1);
        if (i % 2 == 0)
            text += x0 + " 0 0 " + x1 + " 0 0 " + x0 + " 1.5 0\n";
        else if (i % 4 == 1)
            text += x1 + " 0 0 " + x0 + " 1.5 0 " + x1 + " 1.5 0\n";
        else
            text += x1 + " 0 0 " + x1 + " 1.5 0 " + x0 + " 1.5 0\n";
    }
    return text;
}

// Lines of the triangles, not of the "N got flipped." reports.
long triangle_lines(const std::string& out)
{
    return std::count(out.begin(), out.end(), ',') / 2;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_SANITIZERS()                                                                    \
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit here leaves"
#else
#define SKIP_UNDER_SANITIZERS() (void)0
#endif

// Whatever the address-space limit, a run either writes all of the list or, out of memory,
// none of it: the memory the write needs is taken before its first byte goes out. The sweep
// runs from the run's resident peak to well beyond what any of its threads could reserve.
TEST(Limits, RunOutOfMemoryWritesNoTriangle)
{
    SKIP_UNDER_SANITIZERS();
    scratch dir;
    const long n = 500000;
    dir.write("strip.txt", strip_text(n));
    const run_result free_run = run_tool(dir, {"-f", "-i", "strip.txt"});
    ASSERT_EQ(free_run.status, 0);
    ASSERT_EQ(triangle_lines(free_run.out), 3 * n);
    int failed = 0;
    for (long limit = free_run.peak_kib; limit < free_run.peak_kib + (320 << 10);
         limit += 3 << 10) {
        run_options opt;
        opt.shell_prefix = "ulimit -v " + std::to_string(limit);
        run_result r = run_tool(dir, {"-f", "-i", "strip.txt"}, opt);
        if (r.status == 0) {
            EXPECT_TRUE(r.out == free_run.out) << "limit " << limit << " KiB";
            continue;
        }
        failed++;
        EXPECT_EQ(r.status, 1) << "limit " << limit << " KiB";
        EXPECT_EQ(r.err, "Out of memory!\n") << "limit " << limit << " KiB";
        EXPECT_EQ(triangle_lines(r.out), 0) << "limit " << limit << " KiB";
    }
    EXPECT_GT(failed, 0) << "no limit was low enough to fail";
}

// The address space a run needs stays near the memory it uses: twice its resident peak and
// 64 MiB more are enough for a million triangles, walk included.
TEST(Limits, RunNeedsLittleMoreAddressSpaceThanMemory)
{
    SKIP_UNDER_SANITIZERS();
    scratch dir;
    const long n = 1000000;
    dir.write("strip.txt", strip_text(n));
    const std::vector<std::string> args = {"-s", "0.001",     "-n", "-f",
                                           "-i", "strip.txt", "-o", "out.txt"};
    const run_result free_run = run_tool(dir, args);
    ASSERT_EQ(free_run.status, 0) << free_run.err;
    const std::string expected = dir.read("out.txt");
    const long limit = 2 * free_run.peak_kib + (64 << 10);
    for (int i = 0; i < 3; i++) { // a run that fails only now and then fails here too
        dir.write("out.txt", "");
        run_options opt;
        opt.shell_prefix = "ulimit -v " + std::to_string(limit);
        run_result r = run_tool(dir, args, opt);
        EXPECT_EQ(r.status, 0) << "peak " << free_run.peak_kib << " KiB, limit " << limit
                               << " KiB: " << r.err;
        EXPECT_TRUE(r.out == free_run.out);
        EXPECT_TRUE(dir.read("out.txt") == expected);
    }
}

} // namespace
