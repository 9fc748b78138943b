/*
 * Tests the two pure steps of cleaning up leftover backend processes. parse_ps turns ps-style text
 * of pid, parent pid and command into PsEntry values, and choose_victims picks from those entries
 * the pids to signal. Both are driven by tables of named cases run under SCOPED_TRACE, so a
 * failure names its case. The cases fix how lines are split into words, which numbers are accepted
 * and which parent processes count as gone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fw/unicode.hpp>

#include "src/sidecar/orphaned_backends.hpp"

namespace {

using tornavel::choose_victims;
using tornavel::parse_ps;
using tornavel::PsEntry;

// Contains "/backend/tornavel-backend", the substring the victim cases turn on; the space inside
// its path shows that single inner spaces in a command survive parsing.
constexpr const char* backend = "/usr/lib/Tornavel Zarn/backend/tornavel-backend";

struct ParseCase {
    std::string name;
    std::string listing;
    std::vector<PsEntry> expected;
};

TEST(ParsePs, TurnsListingLinesIntoEntries) {
    // A line must start with a pid and a parent pid, each an optional sign and ASCII digits within
    // the signed 32-bit range, or the whole line is dropped. The rest of the line, with
    // white-space runs reduced to one space and trimmed at the ends, is the command, which may be
    // empty. Only LF ends a line; CR is ordinary white space. Header and error lines drop out
    // because their first words are not numbers.
    const std::vector<ParseCase> cases = {
        {"empty output", "", {}},
        {"leading spaces, runs of spaces, one argument",
         "  123   1   /opt/t/backend/tornavel-backend --flag\n",
         {{123, 1, "/opt/t/backend/tornavel-backend --flag"}}},
        {"signs and no arguments", "+5 -7\n", {{5, -7, ""}}},
        {"a lone sign is no number", "5 +\n", {}},
        {"header and error lines are skipped", "PID PPID COMMAND\nps: bad thing\n  7  1 init\n", {{7, 1, "init"}}},
        {"one word only", "42\n", {}},
        {"tabs and other ASCII white space reduced to one space", "1\t2\ta \t\v\f b\t\tc \n", {{1, 2, "a b c"}}},
        {"last line without a line feed", "1 0 a\n2 1 b", {{1, 0, "a"}, {2, 1, "b"}}},
        {"blank lines in between", "\n\n1 0 a\n   \n\n2 1 b\n\n", {{1, 0, "a"}, {2, 1, "b"}}},
        {"CR LF pairs", "1 0 a\r\n2 1 b c\r\n", {{1, 0, "a"}, {2, 1, "b c"}}},
        {"a lone CR does not end a line", "1 1 a\r2 1 b\n", {{1, 1, "a 2 1 b"}}},
        {"leading zeros", "0000000000000000000123 -0001 x\n", {{123, -1, "x"}}},
        {"32-bit bounds", "2147483647 -2147483648 x\n", {{2147483647, -2147483648, "x"}}},
        {"overflow of the pid", "2147483648 1 x\n", {}},
        {"overflow of the ppid", "1 -2147483649 x\n", {}},
        {"far overflow", "99999999999999999999999 1 x\n", {}},
        {"two signs", "++5 1 x\n", {}},
        {"sign after digits", "5- 1 x\n", {}},
        {"letters in a number", "5 1x y\n", {}},
        {"minus zero", "-0 1 x\n", {{0, 1, "x"}}},
        {"digits that are not ASCII", "\xd9\xa3 1 x\n\xef\xbc\x95 1 x\n", {}},
        {"damaged line among good ones", "1 0 a\n\x01\x02 garbage\n2 1 b\n", {{1, 0, "a"}, {2, 1, "b"}}},
        {"no-break space, ideographic space and em space split words",
         "7\u00a01\u3000/x/backend/tornavel-backend\u2003arg\n", {{7, 1, "/x/backend/tornavel-backend arg"}}},
        {"zero-width space and BOM are not white space", "10 20 a\u200bb\ufeffc\n", {{10, 20, "a\u200bb\ufeffc"}}},
        {"a number glued to a zero-width space is no number", "10\u200b 20 x\n", {}},
        {"invalid bytes stay inside their word", "5 1 \xff" "a \xe2\x80 b\n", {{5, 1, "\xff" "a \xe2\x80 b"}}},
        {"replacement characters from decoding", "5 1 \xef\xbf\xbd/backend/tornavel-backend\n",
         {{5, 1, "\xef\xbf\xbd/backend/tornavel-backend"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_ps(c.listing), c.expected);
    }
}

// Every character with the White_Space property separates words; nothing else does.
TEST(ParsePs, SplitsAtEveryUnicodeWhiteSpace) {
    // The 25 code points with the Unicode White_Space property, from tab through the ideographic
    // space.
    const std::vector<char32_t> white_space = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                               0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                               0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                               0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : white_space) {
        std::string space;
        fw::unicode::append_utf8(space, c);
        SCOPED_TRACE(static_cast<unsigned>(c));
        // Skipped because LF splits the input into two lines, which would change the expected
        // result.
        if (c == 0x0A) continue;  // ends the line instead, tested above
        // Each separator appears single, doubled and trailing, so the expected entry also shows
        // that runs collapse to one ASCII space and a trailing one is trimmed.
        const std::string line = "10" + space + "20" + space + space + "a" + space + "b" + space;
        EXPECT_EQ(parse_ps(line), (std::vector<PsEntry>{{10, 20, "a b"}}));
    }
    // Code points without the White_Space property must stay inside the word, so "a", the
    // character and "b" remain one word.
    for (char32_t c : {char32_t{0x180E}, char32_t{0x200B}, char32_t{0x2060}, char32_t{0xFEFF}, char32_t{0x00AD}}) {
        std::string other;
        fw::unicode::append_utf8(other, c);
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_EQ(parse_ps("10 20 a" + other + "b"), (std::vector<PsEntry>{{10, 20, "a" + other + "b"}}));
    }
}

// Shaped like real ps output: right-aligned number columns and a command path containing a space.
TEST(ParsePs, ReadsARealListingShape) {
    const std::string listing =
        "    1       0 /sbin/init splash\n"
        "  812       1 /lib/systemd/systemd --user\n"
        " 4242     812 /usr/lib/Tornavel Zarn/backend/tornavel-backend\n";
    EXPECT_EQ(parse_ps(listing), (std::vector<PsEntry>{{1, 0, "/sbin/init splash"},
                                                       {812, 1, "/lib/systemd/systemd --user"},
                                                       {4242, 812, backend}}));
}

// One choose_victims case: the process listing, the caller's own pid and the pids expected back,
// in order.
struct VictimCase {
    std::string name;
    std::vector<PsEntry> listing;
    std::int32_t own_pid;
    std::vector<std::int32_t> expected;
};

TEST(ChooseVictims, PicksPackagedBackendsWhoseParentIsGone) {
    // A backend entry is chosen when its parent pid is 1. It is also chosen when the first listed
    // entry with that parent pid, wherever it appears, has "systemd" (case-sensitive) in its
    // command. A missing, negative or other parent keeps it, as does having no marker in its
    // command. The caller's own pid and pids of 0 and below are never returned, and results keep
    // listing order.
    const std::vector<VictimCase> cases = {
        {"parent is process 1", {{1, 0, "/sbin/init"}, {100, 1, backend}}, 999, {100}},
        {"parent is process 1, not itself listed", {{100, 1, backend}}, 999, {100}},
        {"parent is a per-user service manager",
         {{50, 1, "/lib/systemd/systemd --user"}, {101, 50, backend}}, 999, {101}},
        {"systemd anywhere in the parent's arguments", {{50, 1, "/usr/bin/runner --from-systemd-unit"}, {101, 50, backend}},
         999, {101}},
        {"parent is another running shell", {{60, 1, "/usr/bin/tornavel-overlay"}, {102, 60, backend}}, 999, {}},
        {"parent missing from the listing", {{103, 77, backend}}, 999, {}},
        {"negative parent id", {{103, -1, backend}}, 999, {}},
        {"duplicate parent ids: the first listed decides (not systemd)",
         {{70, 1, "/usr/bin/bash"}, {70, 1, "/lib/systemd/systemd --user"}, {104, 70, backend}}, 999, {}},
        {"duplicate parent ids: the first listed decides (systemd)",
         {{70, 1, "/lib/systemd/systemd --user"}, {70, 1, "/usr/bin/bash"}, {104, 70, backend}}, 999, {104}},
        {"parent listed after the child", {{105, 71, backend}, {71, 1, "systemd"}}, 999, {105}},
        {"development backend", {{106, 1, "/home/dev/tornavel/.venv/bin/python -m server.run"}}, 999, {}},
        {"marker is case-sensitive", {{107, 1, "/usr/lib/x/Backend/Tornavel-Backend"}}, 999, {}},
        {"service-manager marker is case-sensitive", {{51, 1, "/lib/SystemD/SYSTEMD"}, {108, 51, backend}}, 999, {}},
        {"marker as a plain substring, whatever the program",
         {{109, 1, "python3 /srv/backend/tornavel-backend-helper.py"}}, 999, {109}},
        {"own process is never a victim", {{200, 1, backend}}, 200, {}},
        {"pids of 0 and below are never signalled", {{0, 1, backend}, {-1, 1, backend}, {-200, 1, backend}}, 999, {}},
        {"listing order kept",
         {{300, 1, backend}, {50, 1, "systemd --user"}, {301, 50, backend}, {302, 60, backend}, {303, 1, backend}},
         999,
         {300, 301, 303}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_victims(c.listing, c.own_pid), c.expected);
    }
}

}  // namespace
