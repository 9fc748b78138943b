// Accelerator texts as pages write them.
#include <gtest/gtest.h>

#include <string>

#include "gtk/commands/accelerator.hpp"

namespace {

using namespace fw::detail::commands;

// One expected parse: the text, the GDK key value, and the modifier mask it must produce.
struct accel_case {
    const char* text;
    guint key;
    GdkModifierType modifiers;
};

TEST(Accelerator, ParsesModifiersAndKeys) {
    // Folds any number of masks with "|" starting from 0, so mods() gives no modifiers. The cast
    // is needed because OR-ing the enumerators yields an int.
    const auto mods = [](auto... m) { return static_cast<GdkModifierType>((0 | ... | m)); };
    // The cases cover the aliases: CmdOrCtrl, ctrl and Control all give the control mask; Alt and
    // Option both give MOD1; a letter maps to the lowercase key; and "Plus" and a trailing "+"
    // both name the plus key.
    const accel_case cases[] = {
        {"CmdOrCtrl+Shift+Q", GDK_KEY_q, mods(GDK_CONTROL_MASK, GDK_SHIFT_MASK)},
        {"ctrl+a", GDK_KEY_a, mods(GDK_CONTROL_MASK)},
        {"Alt+F4", GDK_KEY_F4, mods(GDK_MOD1_MASK)},
        {"F24", GDK_KEY_F24, mods()},
        {"Super+Space", GDK_KEY_space, mods(GDK_SUPER_MASK)},
        {"Control+Plus", GDK_KEY_plus, mods(GDK_CONTROL_MASK)},
        {"Ctrl++", GDK_KEY_plus, mods(GDK_CONTROL_MASK)},
        {"Shift+PageDown", GDK_KEY_Page_Down, mods(GDK_SHIFT_MASK)},
        {"Option+7", GDK_KEY_7, mods(GDK_MOD1_MASK)},
        {"Ctrl+,", GDK_KEY_comma, mods(GDK_CONTROL_MASK)},
        {"Escape", GDK_KEY_Escape, mods()},
    };
    for (const auto& c : cases) {
        auto parsed = parse_accelerator(c.text);
        // ASSERT stops at the first case that fails to parse and prints its error message. Later
        // cases would only repeat the failure.
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message;
        EXPECT_EQ(parsed->key, c.key) << c.text;
        EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    }
}

// Each message is compared in full, including the quoted whole text and, where the message gives
// one, the quoted part at fault.
TEST(Accelerator, RefusesWhatNamesNoSingleKey) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "an accelerator must not be empty"},
        {"Ctrl+", "the accelerator \"Ctrl+\" has an empty part"},
        {"Ctrl", "the accelerator \"Ctrl\" names no key"},
        {"Ctrl+Shift+Ctrl+A", "the accelerator \"Ctrl+Shift+Ctrl+A\" names a modifier twice"},
        {"A+B", "the accelerator \"A+B\" has \"A\" where a modifier belongs"},
        {"Ctrl+F25", "the accelerator \"Ctrl+F25\" names an unknown key \"F25\""},
        {"Ctrl+Banana", "the accelerator \"Ctrl+Banana\" names an unknown key \"Banana\""},
    };
    for (const auto& [text, message] : cases) {
        auto parsed = parse_accelerator(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error().message, message);
    }
}

}  // namespace
