#include "support/support.h"

#include "base/fd_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace polywind {

std::uint32_t bits_of(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float from_bits(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

bool same_bits(float a, float b)
{
    return bits_of(a) == bits_of(b);
}
bool same_bits(vector a, vector b)
{
    return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z);
}
bool same_bits(polygon a, polygon b)
{
    return same_bits(a.u, b.u) && same_bits(a.v, b.v) && same_bits(a.w, b.w);
}

void expect_same_polygons(const std::vector<polygon>& got, const std::vector<polygon>& want,
                          const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); i++)
        ASSERT_TRUE(same_bits(got[i], want[i])) << what << ": polygon " << i + 1;
}

std::vector<polygon> read_list(const std::string& text)
{
    polygon_list list;
    EXPECT_EQ(input_file(memory_source(text.data(), text.size()), list), fault::none);
    return std::vector<polygon>(list.begin(), list.end());
}

std::string show(const std::string& s)
{
    std::string r;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f) {
            r += char(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            r += b;
        }
    }
    return r;
}

scratch::scratch()
{
    char name[] = "/tmp/polywind-test-XXXXXX";
    if (!mkdtemp(name))
        throw std::runtime_error("mkdtemp failed");
    path = name;
}

scratch::~scratch()
{
    std::error_code ec;
    // Restore write rights that a test took away, so everything can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_symlink(ec))
            ::chmod(it->path().c_str(), 0700);
    ::chmod(path.c_str(), 0700);
    std::filesystem::remove_all(path, ec);
}

std::string scratch::at(const std::string& name) const
{
    return path + "/" + name;
}

void scratch::write(const std::string& name, const std::string& text) const
{
    std::ofstream f(at(name), std::ios::binary);
    f << text;
}

std::string scratch::read(const std::string& name) const
{
    std::ifstream f(at(name), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool scratch::exists(const std::string& name) const
{
    struct stat st;
    return ::lstat(at(name).c_str(), &st) == 0;
}

std::vector<std::string> scratch::names() const
{
    std::vector<std::string> all;
    if (DIR* d = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                all.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(all.begin(), all.end());
    return all;
}

static std::string slurp(const std::string& file)
{
    std::ifstream f(file, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

static std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q.append("'\\''");
        else
            q.push_back(c);
    }
    q.push_back('\'');
    return q;
}

run_result run_tool(const scratch& dir, const std::vector<std::string>& args,
                    const run_options& opt)
{
    // The captured streams live outside dir, so that they never show among its files.
    scratch io;
    std::string in_file = io.at("stdin"), out_file = io.at("stdout"), err_file = io.at("stderr");
    io.write("stdin", opt.stdin_text);
    int feed[2] = {-1, -1};
    if (opt.stdin_pipe && ::pipe(feed) != 0)
        throw std::runtime_error("pipe failed");

    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.path.c_str()) != 0)
            _exit(125);
        if (!opt.with_stdin) {
            ::close(0);
        } else if (opt.stdin_pipe) {
            ::dup2(feed[0], 0);
            ::close(feed[0]);
            ::close(feed[1]);
        } else {
            int fd = ::open(in_file.c_str(), O_RDONLY);
            ::dup2(fd, 0);
            ::close(fd);
        }
        std::string out_target = opt.stdout_path.empty() ? out_file : opt.stdout_path;
        int fo = ::open(out_target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int fe = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fo, 1);
        ::dup2(fe, 2);
        ::close(fo);
        ::close(fe);
        if (!opt.shell_prefix.empty()) {
            std::string cmd = opt.shell_prefix;
            cmd.append("; exec");
            std::vector<std::string> words = opt.wrapper;
            words.push_back(opt.program);
            words.insert(words.end(), args.begin(), args.end());
            for (const std::string& a : words) {
                cmd.push_back(' ');
                cmd.append(quoted(a));
            }
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        } else {
            std::vector<char*> argv;
            std::string bin = opt.program, name = bin.substr(bin.rfind('/') + 1);
            std::vector<std::string> wrap = opt.wrapper;
            for (std::string& w : wrap)
                argv.push_back(w.data());
            argv.push_back(wrap.empty() ? name.data() : bin.data());
            std::vector<std::string> copy = args;
            for (std::string& a : copy)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            if (wrap.empty())
                ::execv(bin.c_str(), argv.data());
            else
                ::execvp(argv[0], argv.data());
        }
        _exit(126);
    }
    if (opt.stdin_pipe) {
        ::close(feed[0]);
        const char* p = opt.stdin_text.data();
        std::size_t left = opt.stdin_text.size();
        while (left > 0) {
            ssize_t k = ::write(feed[1], p, left);
            if (k <= 0)
                break;
            p += k;
            left -= static_cast<std::size_t>(k);
        }
        ::close(feed[1]);
    }
    if (opt.while_running)
        opt.while_running(pid);
    int st = 0;
    struct rusage use {};
    ::wait4(pid, &st, 0, &use);
    run_result r;
    r.peak_kib = use.ru_maxrss;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = opt.stdout_path.empty() ? slurp(out_file) : "";
    r.err = slurp(err_file);
    return r;
}

run_result run_tool(const scratch& dir, const std::vector<std::string>& args,
                    const std::string& stdin_text)
{
    run_options opt;
    opt.stdin_text = stdin_text;
    return run_tool(dir, args, opt);
}

#ifdef POLYWIND_MESH_BIN
run_result run_mesh(const scratch& dir, const std::vector<std::string>& args,
                    const run_options& how)
{
    run_options o = how;
    o.program = POLYWIND_MESH_BIN;
    return run_tool(dir, args, o);
}

run_result run_mesh(const scratch& dir, const std::vector<std::string>& args,
                    const std::string& stdin_text)
{
    run_options o;
    o.stdin_text = stdin_text;
    return run_mesh(dir, args, o);
}
#endif

void expect_names(const scratch& dir, std::vector<std::string> names, const std::string& label)
{
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.names(), names) << label;
}

bool matches(const std::string& text, const std::string& pattern)
{
    std::size_t t = 0, p = 0, star = std::string::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            p++;
            t++;
        } else if (star != std::string::npos && text[resume] != '\n') {
            p = star + 1; // the star takes one character more
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        p++;
    return p == pattern.size();
}

void expect_run(const run_case& c, const run_options& how, const std::string& note)
{
    std::string label = c.program.substr(c.program.rfind('/') + 1) + " args:";
    for (const std::string& a : c.args)
        label += " [" + a + "]";
    if (!note.empty())
        label += " (" + note + ")";
    scratch dir;
    for (const auto& [name, text] : c.before)
        dir.write(name, text);
    run_options opt = how;
    opt.program = c.program;
    opt.stdin_text = c.stdin_text;
    run_result r = run_tool(dir, c.args, opt);
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r.out, c.out) << label;
    if (c.err_match == match::pattern)
        EXPECT_TRUE(matches(r.err, c.err)) << label << ": " << r.err << " against " << c.err;
    else
        EXPECT_EQ(r.err, c.err) << label;
    std::vector<std::string> names;
    for (const auto& [name, text] : c.after) {
        EXPECT_EQ(dir.read(name), text) << label << " file " << name;
        names.push_back(name);
    }
    if (c.only_after)
        expect_names(dir, names, label);
}

} // namespace polywind
