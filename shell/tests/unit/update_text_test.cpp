/*
 * Checks the text helpers behind the update prompts against exact strings: clip cuts text to a
 * count of characters, quoted_literal makes a channel name readable in a log line, update_question
 * and update_failure_dialog build dialog text for the product they are given, update_choice maps a
 * dialog answer to a choice, and update_event builds the JSON object for a phase. The cases double
 * as a record of the rules each helper keeps.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/release_settings.hpp"
#include "src/updates/clip.hpp"
#include "src/updates/quoted_literal.hpp"
#include "src/updates/update_feedback.hpp"
#include "src/updates/update_question.hpp"

namespace tornavel {
namespace {

using fw::dialog::answer;

// n counts UTF-8 characters, so a two-byte letter counts once; white space just before the cut is
// dropped ("ab  cdef" at 4 gives "ab..."); "..." is added only when something was cut, so text of
// n characters or fewer stays whole, and n of 0 on non-empty text gives just "...".
TEST(Clip, CutsCharactersNotBytesAndMarksTheCut) {
    struct Case {
        std::string text;
        std::size_t n;
        std::string expected;
    };
    const Case cases[] = {
        {"abcdef", 3, "abc..."},
        {"ab  cdef", 4, "ab..."},
        {"abc", 3, "abc"},
        {"d\xC3\xA9j\xC3\xA0 vu", 4, "d\xC3\xA9j\xC3\xA0..."},
        {"", 0, ""},
        {"x", 0, "..."},
        {"ab  ", 4, "ab  "},
        {"ab\xE3\x80\x80" "cd", 3, "ab..."},  // an ideographic space at the cut is white space too
    };
    for (const auto& c : cases) EXPECT_EQ(clip(c.text, c.n), c.expected) << c.text << " / " << c.n;
}

TEST(QuotedLiteral, EscapesWhatWouldHideInALogLine) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"beta", "\"beta\""},
        {" staging", "\" staging\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\t\r\n", "\"\\t\\r\\n\""},
        {std::string("a\0b", 3), "\"a\\0b\""},
        {"\x1b[31m", "\"\\u{1b}[31m\""},
        {"e\xCC\x81", "\"e\\u{301}\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"\xE2\x80\x8B", "\"\\u{200b}\""},
        // Spacing marks that extend the character before them, as nonspacing ones do.
        {"\xE0\xA6\x95\xE0\xA6\xBE", "\"\xE0\xA6\x95\\u{9be}\""},
        {"\xE0\xAE\xBE", "\"\\u{bbe}\""},
        {"\xE3\x80\xAE", "\"\\u{302e}\""},
        {"\xF0\x9D\x85\xA5", "\"\\u{1d165}\""},
        {"\xE0\xA6\xBF", "\"\xE0\xA6\xBF\""},  // a spacing mark without the property stands
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\""},  // so does an emoji modifier
    };
    for (const auto& c : cases) EXPECT_EQ(quoted_literal(c.text), c.expected);
}

// The install note starts with the product name passed in, as the second UpdateQuestion test shows
// with a different name.
const std::string zarn_install_note =
    "Tornavel Zarn will download the update, ask for your password to install it, then restart.";

TEST(UpdateQuestion, NotesAreTrimmedClippedOrLeftOut) {
    // 598 characters and two spaces fill the first 600, so the cut lands right after white space,
    // and the expected block drops those spaces before the "...".
    const std::string long_notes = std::string(598, 'n') + "  tail";  // the cut falls after two spaces
    struct Case {
        const char* name;
        std::optional<std::string> notes;
        std::string block;  // between "You have 0.5.4." and the install note
    };
    // Notes that are absent, empty or only white space, a non-ASCII space included, leave out the
    // "What's new" block; otherwise they are trimmed at both ends first and then clipped to 600
    // characters, so 600 characters padded with spaces still fit whole.
    const Case cases[] = {
        {"absent", std::nullopt, ""},
        {"empty", "", ""},
        {"only white space", " \t\n\xE2\x80\x83 ", ""},
        {"trimmed at both ends", "\n  Faster start.\nFewer crashes.  \n", "\n\nWhat's new:\nFaster start.\nFewer crashes."},
        {"exactly 600 characters", std::string(600, 'x'), "\n\nWhat's new:\n" + std::string(600, 'x')},
        {"longer than 600 characters", long_notes, "\n\nWhat's new:\n" + std::string(598, 'n') + "..."},
        {"600 characters after trimming", "   " + std::string(600, 'y') + "   ",
         "\n\nWhat's new:\n" + std::string(600, 'y')},
    };
    for (const auto& c : cases) {
        // Product and versions are fixed, so only the notes block between the version sentence and
        // the install note changes from case to case.
        const auto question = update_question("Tornavel Zarn", "0.6.0", "0.5.4", c.notes);
        EXPECT_EQ(question.title, "Update Tornavel Zarn") << c.name;
        EXPECT_EQ(question.text,
                  "Tornavel Zarn 0.6.0 is available. You have 0.5.4." + c.block + "\n\n" + zarn_install_note)
            << c.name;
    }
}

TEST(UpdateQuestion, NamesTheProductItIsGiven) {
    const auto question = update_question("Tornavel", "1.0.0-rc.1", "0.5.4", "Notes.");
    EXPECT_EQ(question.title, "Update Tornavel");
    EXPECT_EQ(question.text,
              "Tornavel 1.0.0-rc.1 is available. You have 0.5.4.\n\nWhat's new:\nNotes.\n\n"
              "Tornavel will download the update, ask for your password to install it, then restart.");
}

// yes maps to UpdateNow and no to AlwaysAutomatically; custom labels must match exactly, case and
// trailing characters included, and every other answer, ok and cancel among them, means NotNow.
TEST(UpdateChoice, OnlyTheYesAndNoPositionsInstall) {
    using kind = answer::kind;
    struct Case {
        answer given;
        UpdateChoice expected;
    };
    const Case cases[] = {
        {{kind::yes, "", false}, UpdateChoice::UpdateNow},
        {{kind::no, "", false}, UpdateChoice::AlwaysAutomatically},
        {{kind::ok, "", false}, UpdateChoice::NotNow},
        {{kind::cancel, "", false}, UpdateChoice::NotNow},
        {{kind::custom, "Update now", true}, UpdateChoice::UpdateNow},
        {{kind::custom, "Always update automatically", false}, UpdateChoice::AlwaysAutomatically},
        {{kind::custom, "Not now", false}, UpdateChoice::NotNow},
        {{kind::custom, "", false}, UpdateChoice::NotNow},
        {{kind::custom, "update now", true}, UpdateChoice::NotNow},
        {{kind::custom, "Update now ", true}, UpdateChoice::NotNow},
        {{kind::custom, "Always update automatically.", false}, UpdateChoice::NotNow},
    };
    for (const auto& c : cases) EXPECT_EQ(update_choice(c.given), c.expected) << "label \"" << c.given.label << "\"";
}

TEST(UpdateFailureDialog, OffersTheDownloadsPage) {
    // The reason follows "couldn't update to 0.6.0:" and gets a full stop, and the text names the
    // downloads host from the release settings.
    const auto dialog = update_failure_dialog("Tornavel Zarn", "0.6.0", "the download failed (timed out)", "0.5.4");
    EXPECT_EQ(dialog.title, "Tornavel Zarn update didn't install");
    EXPECT_EQ(dialog.text, "Tornavel Zarn couldn't update to 0.6.0: the download failed (timed out).\n\n"
                           "Nothing has changed: you are still on 0.5.4. You can install the new version yourself from " +
                               std::string(release_settings.downloads_host) + ".");
    EXPECT_EQ(dialog.kind, fw::dialog::message_kind::warning);
    // An ok/cancel pair with custom labels, the first one opening the downloads page.
    EXPECT_EQ(dialog.buttons.type, fw::dialog::buttons::kind::ok_cancel_custom);
    EXPECT_EQ(dialog.buttons.yes_or_ok, "Open downloads page");
    EXPECT_EQ(dialog.buttons.no_or_cancel, "Close");

    // The title follows the product name passed in.
    EXPECT_EQ(update_failure_dialog("Tornavel", "0.6.0", "installing it failed (x)", "0.5.4").title,
              "Tornavel update didn't install");
}

TEST(UpdateEvent, AlwaysCarriesTheThreeMembersInKeyOrder) {
    // The dump is compared as text, so key order matters: the keys come out in key order, and a
    // missing message is written as null rather than left out.
    EXPECT_EQ(update_event("downloading", "0.6.0", std::nullopt).dump(),
              R"({"message":null,"phase":"downloading","version":"0.6.0"})");
    EXPECT_EQ(update_event("failed", "0.6.0", "the download failed (\"x\")").dump(),
              R"json({"message":"the download failed (\"x\")","phase":"failed","version":"0.6.0"})json");
}

}  // namespace
}  // namespace tornavel
