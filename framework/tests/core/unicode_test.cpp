/*
 * Checks the UTF-8 helpers: validation, replacing invalid bytes, decoding to code points,
 * measuring one sequence at an offset, Unicode-aware trimming, and character-property predicates.
 * Each test calls the free functions directly on literal inputs, and no test shares state with
 * another, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include <fw/unicode.hpp>

namespace {

// Each rejected input breaks a different rule: a lead byte with no continuation, an overlong form,
// a surrogate, a value past the top of the code space, and a byte that never appears in UTF-8.
TEST(Unicode, ValidatesUtf8) {
    EXPECT_TRUE(fw::unicode::is_valid_utf8("plain"));
    EXPECT_TRUE(fw::unicode::is_valid_utf8("d\xC3\xA9j\xC3\xA0"));
    EXPECT_TRUE(fw::unicode::is_valid_utf8("\xF0\x9F\x98\x80"));
    EXPECT_FALSE(fw::unicode::is_valid_utf8("\xC3"));              // cut short
    EXPECT_FALSE(fw::unicode::is_valid_utf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(fw::unicode::is_valid_utf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(fw::unicode::is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(fw::unicode::is_valid_utf8("\xFF"));
}

// A cut-off sequence that began validly becomes a single replacement character, as in the second
// case. Bytes that could never start a valid sequence, as in the overlong pair of the third case,
// get one replacement each. Valid text passes through unchanged.
TEST(Unicode, ReplacesEachMaximalInvalidSubpart) {
    EXPECT_EQ(fw::unicode::replace_invalid_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(fw::unicode::replace_invalid_utf8("\xE2\x82" "x"), "\xEF\xBF\xBD" "x");
    EXPECT_EQ(fw::unicode::replace_invalid_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(fw::unicode::replace_invalid_utf8("ok \xC3\xA9"), "ok \xC3\xA9");
}

// Decoding must agree with replace_invalid_utf8, so the cut-off pair followed by "x" gives one
// replacement character before the "x".
TEST(Unicode, DecodesToCodePointsWithTheSameReplacement) {
    EXPECT_EQ(fw::unicode::decode_utf8("d\xC3\xA9\xF0\x9F\x98\x80"), U"d\u00e9\U0001F600");
    EXPECT_EQ(fw::unicode::decode_utf8("\xE2\x82" "x\xFF"), U"\uFFFDx\uFFFD");
    // The lead byte is rejected together with its out-of-range second byte, so all three bytes are
    // replaced one at a time rather than as one cut-off sequence.
    EXPECT_EQ(fw::unicode::decode_utf8("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD");  // a surrogate, one byte at a time
}

// The result is the byte count of the sequence that starts at the given index, so 3 for the
// three-byte character after "a". It is 0 both for a sequence cut off by the end of the text and
// for an index that lands on a continuation byte.
TEST(Unicode, MeasuresTheSequenceAtAPosition) {
    EXPECT_EQ(fw::unicode::sequence_length("a\xE2\x82\xAC", 1), 3u);
    EXPECT_EQ(fw::unicode::sequence_length("a\xE2\x82", 1), 0u);  // cut short
    EXPECT_EQ(fw::unicode::sequence_length("\x82\xAC", 0), 0u);    // a continuation byte alone
}

// Trimming strips Unicode white space, so the no-break, ideographic and line-separator characters
// are removed just like ASCII blanks and line ends.
TEST(Unicode, TrimsEveryWhiteSpaceCharacter) {
    EXPECT_EQ(fw::unicode::trim(" \t\n notes \r\n"), "notes");
    EXPECT_EQ(fw::unicode::trim("\xC2\xA0\xE3\x80\x80notes\xE2\x80\xA8"), "notes");  // NBSP, ideographic space, LS
    EXPECT_EQ(fw::unicode::trim_end("ab  "), "ab");
    // A text made only of white space trims to empty and does not fail.
    EXPECT_EQ(fw::unicode::trim_end("  "), "");
    EXPECT_EQ(fw::unicode::trim("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // zero-width space is no white space
}

// A plain space counts as printable, but the bell control, the no-break space and the zero-width
// space do not.
TEST(Unicode, TellsPrintableAndExtendingCharacters) {
    EXPECT_TRUE(fw::unicode::is_printable(U'a'));
    EXPECT_TRUE(fw::unicode::is_printable(U' '));
    EXPECT_TRUE(fw::unicode::is_printable(U'\u00e9'));
    EXPECT_FALSE(fw::unicode::is_printable(U'\u0007'));
    EXPECT_FALSE(fw::unicode::is_printable(U'\u00a0'));
    EXPECT_FALSE(fw::unicode::is_printable(U'\u200b'));
}

TEST(Unicode, GraphemeExtendHoldsSpacingMarksToo) {
    // Nonspacing and enclosing marks, and the spacing marks that Other_Grapheme_Extend adds.
    for (char32_t c : {U'\u0301', U'\u20DD', U'\u09BE', U'\u0BBE', U'\u302E', U'\U0001D165', U'\u200C', U'\uFF9E'})
        EXPECT_TRUE(fw::unicode::is_grapheme_extend(c)) << std::hex << static_cast<std::uint32_t>(c);
    // Letters, other spacing marks, and emoji modifiers (they extend a cluster without the property).
    for (char32_t c : {U'e', U'\u0903', U'\u09BF', U'\u200D', U'\U0001F3FB'})
        EXPECT_FALSE(fw::unicode::is_grapheme_extend(c)) << std::hex << static_cast<std::uint32_t>(c);
}

// Digits, underscore, a combining mark and a connector punctuation may continue an identifier but
// not start one. "$", "-" and the character at U+2E2F are accepted by neither predicate.
TEST(Unicode, TellsIdentifierCharacters) {
    for (char32_t c : {U'a', U'Z', U'\u00E9', U'\u2118', U'\u3042', U'\U00020000', U'\U0001E4D0'})
        EXPECT_TRUE(fw::unicode::is_id_start(c)) << std::hex << static_cast<std::uint32_t>(c);
    for (char32_t c : {U'0', U'_', U'$', U'-', U'\u0301', U'\u2E2F', U'\U0001F600'})
        EXPECT_FALSE(fw::unicode::is_id_start(c)) << std::hex << static_cast<std::uint32_t>(c);
    for (char32_t c : {U'a', U'0', U'_', U'\u0301', U'\u00B7', U'\u0660', U'\u203F'})
        EXPECT_TRUE(fw::unicode::is_id_continue(c)) << std::hex << static_cast<std::uint32_t>(c);
    for (char32_t c : {U'$', U'-', U' ', U'\u2E2F'})
        EXPECT_FALSE(fw::unicode::is_id_continue(c)) << std::hex << static_cast<std::uint32_t>(c);
}

}  // namespace
