// The built tool seen from outside: messages, statuses, and what happens to the files.
#include "support/fixtures.h"
#include "support/support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace polywind;

namespace {

// The tool's written form of a list: for these coordinates it is what "%f" prints.
std::string written(const std::vector<polygon>& list)
{
    std::string text;
    char line[200];
    for (const polygon& p : list) {
        std::snprintf(line, sizeof line, "%f, %f, %f\n%f, %f, %f\n%f, %f, %f\n", p.u.x, p.u.y,
                      p.u.z, p.v.x, p.v.y, p.v.z, p.w.x, p.w.y, p.w.z);
        text += line;
    }
    return text;
}

// Text with the NUL bytes of a literal kept.
template <std::size_t n> std::string bytes(const char (&text)[n])
{
    return std::string(text, n - 1);
}

polygon flipped(polygon p)
{
    return {p.u, p.w, p.v};
}

// Polygon 2 runs the shared edge A -> B as polygon 1 does: -n turns it.
const std::vector<polygon> pair{{A, B, C}, {A, B, H}};
const std::string pair_text = "0 0 0 1 0 0 0 1 0\n0 0 0 1 0 0 1 1 0\n";
// Three triangles on the edge A B: no winding suits them all.
const std::string conflict_text = pair_text + "0 0 0 1 0 0 0 0 1\n";
// The pair off the grid: polygon 2 shares the edge only once -s 1 has snapped it.
const std::string rough_text = "0 0 0 1 0 0 0 1 0\n0.1 0 0 1.2 0.3 0 1 0.8 0\n";

const std::string hint = "Type 'polywind -h' to get help.\n";
const std::string help = "Usage:\n"
                         "polywind [-h] [-i filename] [-o filename] [-s xxxx] [-n] [-f] \n"
                         "\nFlags:\n"
                         "-h            : this help screen\n"
                         "-i filename   : loads this file to work on\n"
                         "-o filename   : writes results to this file when done\n"
                         "-s xxxx       : snaps all points to a grid of this size\n"
                         "-n            : matches the surfaces of all polygons to one side\n"
                         "-f            : flips the surfaces of all polygons over\n";
const std::string cmdline = "Invalid command line!\nType 'polywind -h' to get help.\n";
const std::string no_input = "Input file does not exist!\n";
const std::string format = "Input file is not in a proper format.\n";
const std::string conflict = "** CONFLICT FOUND **\nNormalization failed!\n";
const std::string bad_output = "Invalid output filename!\n";
const std::string write_failed = "Output could not be written!\n";

// Every message of the tool with its stream and status. A failed run is repeated with an -o file
// put in front: the old file must keep its bytes, and a missing one must stay missing.
const run_case message_cases[] = {
    {{}, "", {}, hint, "", 0, {}},
    {{"-h"}, "", {}, help, "", 0, {}},
    {{"-h", "-F"}, "", {}, help, "", 0, {}}, // nothing after -h is looked at
    {{"-f", "-h", "-i", "missing.txt"}, "", {}, help, "", 0, {}},
    {{"-F"}, pair_text, {}, "", cmdline, 1, {}},
    {{"-"}, pair_text, {}, "", cmdline, 1, {}},
    {{"--"}, pair_text, {}, "", cmdline, 1, {}},
    {{"-fn"}, pair_text, {}, "", cmdline, 1, {}},
    {{"mesh.txt"}, pair_text, {{"mesh.txt", pair_text}}, "", cmdline, 1, {}},
    {{""}, pair_text, {}, "", cmdline, 1, {}},
    {{"-x"}, pair_text, {}, "", cmdline, 1, {}},
    {{"-F", "-h"}, "", {}, "", cmdline, 1, {}}, // the error comes first
    {{"-i", "missing.txt", "-n", "-f", "x"}, "", {}, "", cmdline, 1, {}},
    {{"-s", "+INF", "-h"}, "", {}, "", cmdline, 1, {}}, // refused as soon as it is met
    {{"-s", "-NAN"}, pair_text, {}, "", cmdline, 1, {}},
    {{"-s", "1e39"}, pair_text, {}, "", cmdline, 1, {}},
    {{"-s", "-3.4028236e38"}, pair_text, {}, "", cmdline, 1, {}}, // rounds to -infinity
    {{"-i"}, pair_text, {}, "", no_input, 1, {}},
    {{"-i", "missing.txt"}, pair_text, {}, "", no_input, 1, {}},
    {{"-i", "-f"}, pair_text, {}, "", no_input, 1, {}}, // a file named -f, not a flag
    {{"-n"}, "", {}, "", format, 1, {}},
    {{"-n"}, "1 2 3 4 5 6 7 8\n", {}, "", format, 1, {}},
    {{"-i", "short.txt"}, "", {{"short.txt", "1 2 3\n"}}, "", format, 1, {}},
    {{"-n"}, conflict_text, {}, "2 got flipped.\n1 got flipped.\n", conflict, 1, {}},
    {{"-n", "-o"}, pair_text, {}, "2 got flipped.\n", bad_output, 1, {}},
    {{"-o", "missing/out.txt"}, pair_text, {}, "", bad_output, 1, {}},
    {{"-o", "."}, pair_text, {}, "", bad_output, 1, {}},
    {{"-s", "0"}, pair_text, {}, written(pair), "", 0, {}},
};

TEST(Polywind, MessagesAndStatuses)
{
    for (const run_case& c : message_cases) {
        expect_run(c);
        if (c.status == 0)
            continue;
        for (bool old : {true, false}) {
            run_case with_file = c;
            with_file.args.insert(with_file.args.begin(), {"-o", "result.txt"});
            if (old)
                with_file.before.push_back({"result.txt", "keep me\n"});
            with_file.after = with_file.before; // every file as it was, and no other
            with_file.only_after = true;
            expect_run(with_file, {}, old ? "over an old file" : "no old file");
        }
    }
}

// The value after -i, -o and -s is always taken; repeats keep the last; the steps run in one
// order whatever the order of the options.
TEST(Polywind, CommandLineEdges)
{
    const std::vector<polygon> turned{{A, B, C}, {A, H, B}};
    const std::vector<polygon> all_flipped{flipped(turned[0]), flipped(turned[1])};
    const std::string both = "2 got flipped.\n" + written(all_flipped);
    const run_case cases[] = {
        {{"-s", "-h"}, pair_text, {}, written(pair), "", 0, {}},
        {{"-i", "-f"}, "", {{"-f", pair_text}}, written(pair), "", 0, {}},
        {{"-f", "-f"}, pair_text, {}, written({flipped(pair[0]), flipped(pair[1])}), "", 0, {}},
        {{"-n"}, pair_text, {}, "2 got flipped.\n" + written(turned), "", 0, {}},
        {{"-n", "-n", "-f"}, pair_text, {}, both, "", 0, {}},
        {{"-i", "missing.txt", "-i", "b.txt"},
         "",
         {{"b.txt", pair_text}},
         written(pair),
         "",
         0,
         {}},
        {{"-o", "a.txt", "-o", "b.txt"}, pair_text, {}, "", "", 0, {{"b.txt", written(pair)}}},
        {{"-n", "-o", "out.txt"},
         pair_text,
         {},
         "2 got flipped.\n",
         "",
         0,
         {{"out.txt", written(turned)}}},
        {{"-i", "m.txt", "-o", "m.txt", "-f"},
         "",
         {{"m.txt", pair_text}},
         "",
         "",
         0,
         {{"m.txt", written({flipped(pair[0]), flipped(pair[1])})}}},
        // Snapping comes first (it makes the edge shared), then -n, then -f.
        {{"-f", "-n", "-s", "1"}, rough_text, {}, both, "", 0, {}},
        {{"-s", "1", "-n", "-f"}, rough_text, {}, both, "", 0, {}},
        {{"-n", "-s", "-1", "-f"}, rough_text, {}, both, "", 0, {}},
        {{"-s", " \t+1.e0mm", "-n", "-f"}, rough_text, {}, both, "", 0, {}},
        {{"-s", "0.00001e5", "-n", "-f"}, rough_text, {}, both, "", 0, {}},
        // No snapping: the edge stays unshared and nothing turns.
        {{"-n", "-s", "0"},
         rough_text,
         {},
         written({{A, B, C}, {{0.1f, 0, 0}, {1.2f, 0.3f, 0}, {1, 0.8f, 0}}}),
         "",
         0,
         {}},
    };
    for (const run_case& c : cases)
        expect_run(c);
    // Every -s value that means no grid leaves the rough pair as it is.
    const std::string unsnapped =
        written({{A, B, C}, {{0.1f, 0, 0}, {1.2f, 0.3f, 0}, {1, 0.8f, 0}}});
    for (const char* value : {"0", "-0", "abc", "", "1e-50", "0x1", "INF", "+inf", "e5", "."})
        expect_run({{"-n", "-s", value}, rough_text, {}, unsnapped, "", 0, {}});
    expect_run({{"-n", "-s"}, rough_text, {}, unsnapped, "", 0, {}});
}

// A pipe on standard input gives what the same text gives from a file.
TEST(Polywind, PipeReadsLikeFile)
{
    scratch dir;
    dir.write("m.txt", pair_text);
    run_options piped;
    piped.stdin_text = pair_text;
    piped.stdin_pipe = true;
    run_result a = run_tool(dir, {"-n"}, piped);
    run_result b = run_tool(dir, {"-n", "-i", "m.txt"});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.out, "2 got flipped.\n" + written({{A, B, C}, {A, H, B}}));
}

// Runs the tool with the rights of an ordinary user, where the tests run as root.
bool as_ordinary_user(run_options& opt)
{
    if (::geteuid() != 0)
        return true;
    if (::access("/usr/bin/setpriv", X_OK) != 0)
        return false;
    opt.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    return true;
}

// Input that no mesh is made of, and output places that cannot take the result.
TEST(Polywind, HostileInput)
{
    const std::string eight = " 2 3 4 5 6 7 8 9\n";
    const std::string rest = ", 2.000000, 3.000000\n4.000000, 5.000000, 6.000000\n"
                             "7.000000, 8.000000, 9.000000\n";
    const std::string zeros(1000000, '0');
    const std::string exp30 = "999999999999999999999999999999";
    const run_case cases[] = {
        {{"-s", "0"}, "\x80\xff\xfe\x01\x02 1 2 3 4 5 6 7 8 9", {}, "", format, 1, {}},
        {{"-s", "0"},
         "1 2 3 4 5 6 7 8 9 \x80\xff\x1b[2J garbage",
         {},
         "1.000000" + rest,
         "",
         0,
         {}},
        {{"-s", "0"}, bytes("1 2 3 4\0 5 6 7 8 9"), {}, "", format, 1, {}},
        {{"-s", "0"},
         bytes("1 2 3 4 5 6 7 8 9\0\0\0 1 2 3 4 5 6 7 8 9"),
         {},
         "1.000000" + rest,
         "",
         0,
         {}},
        {{"-s", "0"}, "1" + zeros + eight, {}, "+INF" + rest, "", 0, {}},
        {{"-s", "0"}, "0." + zeros + "1" + eight, {}, "0.000000" + rest, "", 0, {}},
        {{"-s", "0"}, "-" + zeros + "1" + eight, {}, "-1.000000" + rest, "", 0, {}},
        {{"-s", "0"}, "1e" + exp30 + eight, {}, "+INF" + rest, "", 0, {}},
        {{"-s", "0"}, "1e-" + exp30 + eight, {}, "0.000000" + rest, "", 0, {}},
        {{"-s", "0"}, "0e" + exp30 + eight, {}, "0.000000" + rest, "", 0, {}},
        {{"-i", "."}, "", {}, "", no_input, 1, {}},
        {{"-i", "/proc/self/mem"}, "", {}, "", no_input, 1, {}}, // opens, but every read fails
        {{"-i", "/"}, "", {}, "", no_input, 1, {}},
        {{"-o", "no/such/dir/out.txt"}, pair_text, {}, "", bad_output, 1, {}},
        {{"-o", "/proc/polywind-out.txt"}, pair_text, {}, "", bad_output, 1, {}},
        {{"-o", "/"}, pair_text, {}, "", bad_output, 1, {}},
        {{"-o", "m.txt/out.txt"},
         pair_text,
         {{"m.txt", pair_text}},
         "",
         bad_output,
         1,
         {{"m.txt", pair_text}}},
    };
    for (const run_case& c : cases)
        expect_run(c, {}, "input " + show(c.stdin_text.substr(0, 20)));

    scratch dir;
    dir.write("real.txt", pair_text);
    ASSERT_EQ(::symlink("gone.txt", dir.at("vanished.txt").c_str()), 0);
    run_result r = run_tool(dir, {"-i", "vanished.txt"});
    EXPECT_EQ(r.err, no_input);
    EXPECT_EQ(r.status, 1);

    run_options closed;
    closed.with_stdin = false;
    r = run_tool(dir, {"-n"}, closed);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, no_input);
    r = run_tool(dir, {"-i", "real.txt"}, closed); // a file to read needs no stdin
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, written(pair));
}

// Rights are the user's, as a plain open would see them: the directory's write right is no way
// around the file's, and a file the user may write is written even in a closed directory.
TEST(Polywind, OutputRightsOfTheUser)
{
    run_options opt;
    opt.stdin_text = pair_text;
    if (!as_ordinary_user(opt))
        GTEST_SKIP() << "no way to run as an ordinary user";
    scratch dir;
    ::chmod(dir.path.c_str(), 0777);
    ASSERT_EQ(::mkdir(dir.at("closed").c_str(), 0555), 0);
    ::chmod(dir.at("closed").c_str(), 0555);
    dir.write("locked.txt", "keep me\n");
    ::chmod(dir.at("locked.txt").c_str(), 0444);
    dir.write("closed/open.txt", "old\n");
    ::chmod(dir.at("closed/open.txt").c_str(), 0666);

    run_result r = run_tool(dir, {"-n", "-o", "locked.txt"}, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "2 got flipped.\n"); // processing ran first
    EXPECT_EQ(r.err, bad_output);
    EXPECT_EQ(dir.read("locked.txt"), "keep me\n");

    r = run_tool(dir, {"-o", "closed/new.txt"}, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, bad_output);
    EXPECT_FALSE(dir.exists("closed/new.txt"));

    // A sticky directory: the new file can be made, but only the owner may rename over theirs.
    ASSERT_EQ(::mkdir(dir.at("sticky").c_str(), 0777), 0);
    ::chmod(dir.at("sticky").c_str(), 01777);
    dir.write("sticky/shared.txt", "old\n");
    ::chmod(dir.at("sticky/shared.txt").c_str(), 0666);

    for (const char* name : {"closed/open.txt", "sticky/shared.txt"}) {
        r = run_tool(dir, {"-o", name}, opt);
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(dir.read(name), written(pair)) << name;
    }
    expect_names(dir, {"closed", "locked.txt", "sticky"}, "after the runs");
    for (const char* sub : {"closed", "sticky"})
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.at(sub)),
                                std::filesystem::directory_iterator()),
                  1)
            << "stray file in " << sub;
}

mode_t mode_of(const std::string& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode;
}

// What -o replaces keeps what users rely on: modes, owners, links, and files that are no regular
// files written where they are.
TEST(Polywind, OutputKeepsWhatTheFileWas)
{
    scratch dir;
    run_options opt;
    opt.stdin_text = pair_text;
    opt.shell_prefix = "umask 027";
    run_result r = run_tool(dir, {"-o", "new.txt"}, opt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(mode_of(dir.at("new.txt")) & 07777, 0640u);

    dir.write("old.txt", "old\n");
    ::chmod(dir.at("old.txt").c_str(), 0604);
    bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(dir.at("old.txt").c_str(), 12345, 23456), 0);
    }
    r = run_tool(dir, {"-o", "old.txt"}, opt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("old.txt"), written(pair));
    struct stat st {};
    ::stat(dir.at("old.txt").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    if (root) {
        EXPECT_EQ(st.st_uid, 12345u);
        EXPECT_EQ(st.st_gid, 23456u);
    }

    // A link keeps being a link; the file it names gets the result, also a missing one.
    dir.write("real.txt", "old\n");
    ASSERT_EQ(::symlink("real.txt", dir.at("link.txt").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.at("sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("../later.txt", dir.at("sub/dangling.txt").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", dir.at("null").c_str()), 0);
    for (const char* name : {"link.txt", "sub/dangling.txt", "null"}) {
        r = run_tool(dir, {"-o", name}, pair_text);
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_TRUE(S_ISLNK(mode_of(dir.at(name)))) << name;
    }
    EXPECT_EQ(dir.read("real.txt"), written(pair));
    EXPECT_EQ(dir.read("later.txt"), written(pair));
    EXPECT_TRUE(S_ISCHR(mode_of("/dev/null")));
    expect_names(dir, {"later.txt", "link.txt", "new.txt", "null", "old.txt", "real.txt", "sub"},
                 "after the runs");

    // Standard output named as the file: the text follows the report lines there.
    r = run_tool(dir, {"-n", "-o", "/dev/stdout"}, pair_text);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "2 got flipped.\n" + written({{A, B, C}, {A, H, B}}));

    // A FIFO is written directly, to whoever reads it.
    ASSERT_EQ(::mkfifo(dir.at("fifo").c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] {
        int fd = ::open(dir.at("fifo").c_str(), O_RDONLY);
        char buf[4096];
        ssize_t k;
        while ((k = ::read(fd, buf, sizeof buf)) > 0)
            got.append(buf, static_cast<std::size_t>(k));
        ::close(fd);
    });
    r = run_tool(dir, {"-o", "fifo"}, pair_text);
    // A reader still waiting for a writer, because the run failed before opening, is let go.
    int release = ::open(dir.at("fifo").c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0)
        ::close(release);
    reader.join();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(got, written(pair));
    EXPECT_TRUE(S_ISFIFO(mode_of(dir.at("fifo"))));
}

// n polygons of small whole numbers, as text.
std::string mesh_text(long n)
{
    std::string text;
    for (long i = 0; i < n; i++)
        text += std::to_string(i % 1000) + " 1 2 3 4 5 6 7 8\n";
    return text;
}

// Real failures while the result is written: the old file keeps its bytes and no temporary
// file is left.
TEST(Polywind, FailedWriteKeepsOldFile)
{
    struct failure {
        const char* what;
        std::string shell_prefix, stdout_path;
        std::vector<std::string> args;
    };
    const failure failures[] = {
        {"file size limit", "ulimit -f 4", "", {"-i", "big.txt", "-o", "out.txt"}},
        {"full disk for the report lines",
         "",
         "/dev/full",
         {"-n", "-i", "pair.txt", "-o", "out.txt"}},
        {"full device as the file", "", "", {"-i", "pair.txt", "-o", "/dev/full"}},
        {"full device as standard output", "", "/dev/full", {"-i", "pair.txt"}},
        {"file size limit on standard output", "ulimit -f 4", "", {"-i", "big.txt"}},
    };
    for (const failure& f : failures) {
        scratch dir;
        dir.write("big.txt", mesh_text(20000));
        dir.write("pair.txt", pair_text);
        dir.write("out.txt", "keep me\n");
        run_options opt;
        opt.shell_prefix = f.shell_prefix;
        opt.stdout_path = f.stdout_path;
        run_result r = run_tool(dir, f.args, opt);
        EXPECT_EQ(r.status, 1) << f.what;
        EXPECT_EQ(r.err, write_failed) << f.what;
        EXPECT_EQ(dir.read("out.txt"), "keep me\n") << f.what;
        expect_names(dir, {"big.txt", "out.txt", "pair.txt"}, f.what);
    }
}

// A signal that ends the process, arriving while the result is being written, removes the
// temporary file and keeps the old one; the run still ends by that signal.
TEST(Polywind, SignalDuringWriteKeepsOldFile)
{
    scratch dir;
    dir.write("big.txt", mesh_text(200000));
    dir.write("out.txt", "keep me\n");
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                    SIGXCPU, SIGPIPE, SIGRTMIN + 1}) {
        bool seen = false;
        run_options opt;
        opt.while_running = [&](pid_t pid) {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            siginfo_t info{};
            const id_t id = static_cast<id_t>(pid);
            while (!seen && std::chrono::steady_clock::now() < until) {
                // Stop waiting once the tool has ended, without reaping it.
                if (::waitid(P_PID, id, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                    info.si_pid == pid)
                    break;
                // Look only while the tool is stopped, so that it cannot finish its rename
                // between the look and the signal.
                ::kill(pid, SIGSTOP);
                info = {};
                if (::waitid(P_PID, id, &info, WSTOPPED | WEXITED | WNOWAIT) != 0 ||
                    info.si_code != CLD_STOPPED)
                    break; // it ended first
                info = {};
                ::waitid(P_PID, id, &info, WSTOPPED | WNOHANG); // take the stop, not the end
                for (const std::string& n : dir.names())
                    if (n.rfind(".polywind", 0) == 0)
                        seen = true;
                if (seen)
                    ::kill(pid, sig); // delivered as it goes on
                ::kill(pid, SIGCONT);
                if (!seen)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (!seen)
                ::kill(pid, sig);
        };
        run_result r = run_tool(dir, {"-i", "big.txt", "-o", "out.txt"}, opt);
        ASSERT_TRUE(seen) << "no temporary file showed";
        EXPECT_EQ(r.status, 128 + sig);
        EXPECT_TRUE(dir.read("out.txt") == "keep me\n") << strsignal(sig);
        expect_names(dir, {"big.txt", "out.txt"}, strsignal(sig));
    }
}

// When memory runs out: one line, status 1, nothing written.
TEST(Polywind, OutOfMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#else
    scratch dir;
    dir.write("big.txt", mesh_text(1000000));
    dir.write("out.txt", "keep me\n");
    run_options opt;
    opt.shell_prefix = "ulimit -v 40000";
    run_result r = run_tool(dir, {"-i", "big.txt", "-o", "out.txt"}, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Out of memory!\n");
    EXPECT_TRUE(dir.read("out.txt") == "keep me\n");
    expect_names(dir, {"big.txt", "out.txt"}, "after the run");
#endif
}

} // namespace

namespace {

// Copies stacked on one edge, and triangles that hold a point twice around one point: the walk
// makes about two visits a triangle there and finishes. (That each visit costs little however
// many copies there are is measured in the bench, orient_crowded: no test asserts a time.)
TEST(Polywind, WindsStackedCopiesAndDoubledPoints)
{
    const long copies = 100000;
    std::string stacked = "0 0 0 1 0 0 0 1 0\n", doubled = "1 0 0 0 0 0 0 1 0\n";
    for (long i = 1; i <= copies; i++) {
        stacked += "0 0 0 1 0 0 0 -1 0\n";
        doubled += "0 0 0 0 0 0 " + std::to_string(i) + " -1 0\n";
    }
    for (const std::string* text : {&stacked, &doubled}) {
        scratch dir;
        dir.write("in.txt", *text);
        run_result r = run_tool(dir, {"-n", "-i", "in.txt", "-o", "out.txt"});
        EXPECT_EQ(r.status, 0) << (text == &stacked ? "stacked copies" : "doubled points");
        EXPECT_EQ(r.err, "");
    }
}

} // namespace
