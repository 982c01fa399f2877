// The page polywind-mesh check --html writes, as a user gets it: the file it names.
#include "support/support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace polywind;

namespace {

std::string between(const std::string& s, const std::string& open, const std::string& close)
{
    std::size_t at = s.find(open);
    if (at == std::string::npos)
        return "(no " + open + ")";
    at += open.size();
    return s.substr(at, s.find(close, at) - at);
}

} // namespace

// The title and the heading name the file as it was given, as text; standard input is called
// so. The mesh is one triangle in the tool's text.
TEST(MeshPage, TitleAndHeadingNameTheFile)
{
    struct name_case {
        std::vector<std::string> args; // the file, if any, before --html page.html
        std::string name;              // as the page shows it
    };
    const name_case cases[] = {
        {{"mesh.txt"}, "mesh.txt"},
        {{"./sub/mesh.txt"}, "./sub/mesh.txt"},
        {{}, "standard input"},
        {{"-"}, "standard input"},
        {{"<i>&amp;'\".txt"}, "&lt;i&gt;&amp;amp;&#39;&quot;.txt"},
        {{"line\nbreak.txt"}, "line\\x0abreak.txt"},
    };
    const std::string triangle = "0 0 0 1 0 0 0 1 0\n";
    for (const name_case& c : cases) {
        scratch dir;
        if (!c.args.empty() && c.args[0] != "-") {
            std::filesystem::create_directory(dir.at("sub"));
            dir.write(c.args[0], triangle);
        }
        std::vector<std::string> args = {"check"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--html", "page.html"});
        run_options opt;
        opt.program = POLYWIND_MESH_BIN;
        opt.stdin_text = triangle;
        run_result r = run_tool(dir, args, opt);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string page = dir.read("page.html");
        EXPECT_EQ(between(page, "<title>", "</title>"), c.name + " — polywind-mesh check");
        EXPECT_EQ(between(page, "<span id=\"file-name\">", "</span>"), c.name);
    }
}
