// Path texts by POSIX rules, table by table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/path_text.hpp"

namespace {

namespace path_text = fw::detail::commands::path_text;

struct text_case {
    std::string input;
    std::string expected;
};

// normalize keeps a trailing slash and turns an empty path into "."; it drops ".." above the root
// of an absolute path, but keeps a leading ".." on a relative one; "..." is an ordinary name.
TEST(PathText, Normalize) {
    const std::vector<text_case> cases{
        {"", "."},          {".", "."},          {"./", "./"},          {"a//b", "a/b"},  {"/a/./b/../c", "/a/c"},
        {"a/b/", "a/b/"},   {"../a/..", ".."},   {"a/../..", ".."},     {"/..", "/"},     {"//", "/"},
        {"/a/b/../../..", "/"}, {"./a", "a"},    {"a/.", "a"},          {"...", "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(path_text::normalize(c.input), c.expected) << "normalize(" << c.input << ")";
}

// Trailing slashes are ignored before the last part is cut off, and the slashes before it
// collapse, so "a//b" gives "a" and "//a" gives "/".
TEST(PathText, Dirname) {
    const std::vector<text_case> cases{
        {"/a/b/", "/a"}, {"/a/b", "/a"}, {"a", "."}, {"", "."}, {"/", "/"}, {"/a", "/"}, {"a//b", "a"}, {"//a", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_text::dirname(c.input), c.expected) << "dirname(" << c.input << ")";
}

TEST(PathText, BasenameAndExtname) {
    const std::vector<text_case> names{{"/a/b.txt", "b.txt"}, {"/a/b/", "b"}, {"/", ""}, {"", ""}, {"b", "b"}};
    for (const auto& c : names) EXPECT_EQ(path_text::basename(c.input), c.expected) << "basename(" << c.input << ")";
    EXPECT_EQ(path_text::basename("/a/b.txt", ".txt"), "b");
    EXPECT_EQ(path_text::basename("/a/.txt", ".txt"), ".txt");  // never empty from a suffix
    EXPECT_EQ(path_text::basename("/a/b.txt", ".md"), "b.txt");

    // A name starting with a dot has no extension from that dot alone, a trailing dot gives ".",
    // and trailing slashes are skipped first.
    const std::vector<text_case> extensions{{"a/b.tar.gz", ".gz"}, {"a/.profile", ""}, {"a/b.", "."},
                                            {"a/b", ""},           {"a.d/b", ""},       {"..", ""},
                                            {"a/b.txt/", ".txt"}};
    for (const auto& c : extensions) EXPECT_EQ(path_text::extname(c.input), c.expected) << "extname(" << c.input << ")";
}

TEST(PathText, JoinAndResolve) {
    EXPECT_EQ(path_text::join({}), ".");
    // Empty parts add nothing, and a join of only empty parts is ".".
    EXPECT_EQ(path_text::join({"", ""}), ".");
    EXPECT_EQ(path_text::join({"/a", "b", "../c/"}), "/a/c/");
    EXPECT_EQ(path_text::join({"a", "/b"}), "a/b");  // a later absolute part is joined, not restarted
    // resolve restarts at the rightmost absolute part and drops a trailing slash; with no absolute
    // part it starts from the current folder, so the last two checks depend on where the tests
    // run.
    EXPECT_EQ(path_text::resolve({"/a", "/b", "c/.."}), "/b");
    EXPECT_EQ(path_text::resolve({"/a/", "b/"}), "/a/b");
    EXPECT_EQ(path_text::resolve({"/.."}), "/");
    EXPECT_EQ(path_text::resolve({}), std::filesystem::current_path().string());
    EXPECT_EQ(path_text::resolve({"x"}), (std::filesystem::current_path() / "x").lexically_normal().string());
    EXPECT_TRUE(path_text::is_absolute("/"));
    EXPECT_FALSE(path_text::is_absolute(""));
    EXPECT_FALSE(path_text::is_absolute("a/b"));
}

}  // namespace
