// The built tool at the limits of its surroundings: address-space limits, closed and shared
// standard descriptors, directories that keep what they hold, signals during a write.
#include "core/transform.h"
#include "support/fixtures.h"
#include "support/support.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace polywind;

namespace {

// A strip of n triangles, every fourth turned, so that -n has a long walk to do and the
// numbers have several widths.
std::string strip_text(long n)
{
    std::vector<polygon> list = strip(n);
    for (long i = 1; i < n; i += 4)
        list[i] = flip_poly(list[i]);
    return plain_text(list);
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
TEST(Polywind, RunOutOfMemoryWritesNoTriangle)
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
TEST(Polywind, RunNeedsLittleMoreAddressSpaceThanMemory)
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

const std::string pair_text = "0 0 0 1 0 0 0 1 0\n0 0 0 1 0 0 1 1 0\n";
const std::string pair_out = "0.000000, 0.000000, 0.000000\n1.000000, 0.000000, 0.000000\n"
                             "0.000000, 1.000000, 0.000000\n0.000000, 0.000000, 0.000000\n"
                             "1.000000, 0.000000, 0.000000\n1.000000, 1.000000, 0.000000\n";
const std::string pair_normalized = "0.000000, 0.000000, 0.000000\n1.000000, 0.000000, 0.000000\n"
                                    "0.000000, 1.000000, 0.000000\n0.000000, 0.000000, 0.000000\n"
                                    "1.000000, 1.000000, 0.000000\n1.000000, 0.000000, 0.000000\n";

// A name of a closed standard descriptor names nothing usable: the input does not exist, the
// result has nowhere to go. (The message for a closed standard error goes nowhere; the status
// tells.)
TEST(Polywind, ClosedStandardDescriptorNamesNothing)
{
    struct closed_case {
        const char* closing; // the shell's redirection before the tool starts
        std::vector<std::string> args;
        std::string err;
    };
    const closed_case cases[] = {
        {"exec 2>&-", {"-i", "pair.txt", "-o", "/dev/stderr"}, ""},
        {"exec 2>&-", {"-i", "pair.txt", "-o", "/dev/fd/2"}, ""},
        {"exec 2>&-", {"-i", "pair.txt", "-o", "/proc/self/fd/2"}, ""},
        {"exec 1>&-", {"-i", "pair.txt", "-o", "/dev/stdout"}, "Invalid output filename!\n"},
        {"exec 0<&-", {"-i", "/dev/stdin"}, "Input file does not exist!\n"},
        {"exec 0<&-", {"-i", "/dev/fd/0"}, "Input file does not exist!\n"},
        {"exec 0<&-", {"-n"}, "Input file does not exist!\n"}, // -n without -i reads stdin
    };
    for (const closed_case& c : cases) {
        run_options how;
        how.shell_prefix = c.closing;
        expect_run({.args = c.args,
                    .before = {{"pair.txt", pair_text}},
                    .err = c.err,
                    .status = 1,
                    .after = {{"pair.txt", pair_text}},
                    .only_after = true},
                   how, c.closing);
    }
}

// Each name of standard output or error stands for the descriptor: the result goes behind
// what it already holds, and the file it writes to is never replaced.
TEST(Polywind, NameOfStandardDescriptorWritesThroughIt)
{
    const files pair = {{"pair.txt", pair_text}};
    run_options header_on_err, header_on_out;
    header_on_err.shell_prefix = "echo header >&2";
    header_on_out.shell_prefix = "echo header";
    for (const char* name : {"/dev/stderr", "/dev/fd/2", "/proc/self/fd/2"})
        expect_run(
            {.args = {"-i", "pair.txt", "-o", name}, .before = pair, .err = "header\n" + pair_out},
            header_on_err);
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"})
        expect_run({.args = {"-n", "-i", "pair.txt", "-o", name},
                    .before = pair,
                    .out = "header\n2 got flipped.\n" + pair_normalized},
                   header_on_out);
}

// Sets or clears attribute on the directory path; false where the file system or the user's
// rights do not allow it.
bool set_attribute(const std::string& path, int attribute, bool on)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | attribute : flags & ~attribute;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// A directory that keeps its entries strands no temporary file: an existing file is rewritten
// in place, a new one is created directly where the directory takes it (append-only) and
// refused where it takes nothing (immutable). A second run changes nothing more.
TEST(Polywind, KeptEntriesStrandNoTemporaryFile)
{
    struct kept_case {
        int attribute;
        const char* name;
        int status;
        std::vector<std::string> names; // what the directory holds afterwards
    };
    const kept_case cases[] = {
        {FS_APPEND_FL, "old.txt", 0, {"old.txt"}},
        {FS_APPEND_FL, "new.txt", 0, {"new.txt", "old.txt"}},
        {FS_IMMUTABLE_FL, "old.txt", 0, {"old.txt"}},
        {FS_IMMUTABLE_FL, "new.txt", 1, {"old.txt"}},
    };
    for (const kept_case& c : cases) {
        scratch dir;
        dir.write("pair.txt", pair_text);
        ::mkdir(dir.at("kept").c_str(), 0755);
        dir.write("kept/old.txt", "keep me\n");
        if (!set_attribute(dir.at("kept"), c.attribute, true))
            GTEST_SKIP() << "this file system or user cannot make a directory append-only or "
                            "immutable (chattr +a, +i)";
        std::string label = std::string(c.attribute == FS_APPEND_FL ? "+a " : "+i ") + c.name;
        for (int run = 0; run < 2; run++) {
            run_result r = run_tool(dir, {"-i", "pair.txt", "-o", std::string("kept/") + c.name});
            EXPECT_EQ(r.status, c.status) << label;
            EXPECT_EQ(r.err, c.status ? "Invalid output filename!\n" : "") << label;
        }
        std::vector<std::string> all;
        if (DIR* d = ::opendir(dir.at("kept").c_str())) {
            while (dirent* e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    all.push_back(e->d_name);
            ::closedir(d);
        }
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all, c.names) << label;
        if (c.status == 0) {
            EXPECT_EQ(dir.read(std::string("kept/") + c.name), pair_out) << label;
        }
        set_attribute(dir.at("kept"), c.attribute, false);
    }
}

// A dangling link's target is made by following the link as the kernel does: a link planted
// by another user in a sticky shared directory is refused (fs.protected_symlinks), and a
// target made for a run that then fails is removed again.
TEST(Polywind, DanglingLinkTargetMadeThroughLink)
{
    scratch dir;
    dir.write("pair.txt", pair_text);
    dir.write("big.txt", strip_text(20000));
    ASSERT_EQ(::symlink("target.txt", dir.at("link").c_str()), 0);
    run_options limited;
    limited.shell_prefix = "ulimit -f 4";
    run_result r = run_tool(dir, {"-i", "big.txt", "-o", "link"}, limited);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(dir.exists("target.txt"));
    r = run_tool(dir, {"-i", "pair.txt", "-o", "link"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("target.txt"), pair_out);

    std::string protect = "0";
    if (FILE* f = std::fopen("/proc/sys/fs/protected_symlinks", "r")) {
        protect = std::fgetc(f) == '1' ? "1" : "0";
        std::fclose(f);
    }
    if (protect != "1" || ::geteuid() != 0)
        GTEST_SKIP() << "planting a link as another user needs root and fs.protected_symlinks=1";
    ::mkdir(dir.at("shared").c_str(), 0777);
    ::chmod(dir.at("shared").c_str(), 01777);
    ASSERT_EQ(::symlink("planted.txt", dir.at("shared/link").c_str()), 0);
    ASSERT_EQ(::lchown(dir.at("shared/link").c_str(), 65534, 65534), 0);
    r = run_tool(dir, {"-i", "pair.txt", "-o", "shared/link"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Invalid output filename!\n");
    EXPECT_FALSE(dir.exists("shared/planted.txt"));
}

} // namespace
