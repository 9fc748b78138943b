/*
 * Parses accelerator strings such as "Ctrl+Shift+K" into a GDK modifier mask and a key value.
 * parse_accelerator splits the text on '+' and treats every part but the last as a modifier looked
 * up by modifier_named. It turns the last part into a key through key_named, which tries named
 * keys, then F1 to F24, then a single printable character. Names are matched without regard to
 * ASCII case.
 */
#include "gtk/commands/accelerator.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fw/decimal.hpp"

namespace fw::detail::commands {
namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return out;
}

// Several names share a mask. Ctrl, Control, CmdOrCtrl and CommandOrControl all give the control
// mask, while Cmd, Command, Super and Meta give the super mask.
std::optional<GdkModifierType> modifier_named(const std::string& name) {
    static constexpr std::array<std::pair<std::string_view, GdkModifierType>, 11> modifiers{{
        {"ctrl", GDK_CONTROL_MASK},
        {"control", GDK_CONTROL_MASK},
        {"cmdorctrl", GDK_CONTROL_MASK},
        {"commandorcontrol", GDK_CONTROL_MASK},
        {"shift", GDK_SHIFT_MASK},
        {"alt", GDK_MOD1_MASK},
        {"option", GDK_MOD1_MASK},
        {"super", GDK_SUPER_MASK},
        {"meta", GDK_SUPER_MASK},
        {"cmd", GDK_SUPER_MASK},
        {"command", GDK_SUPER_MASK},
    }};
    for (const auto& [n, mask] : modifiers)
        if (n == name) return mask;
    return std::nullopt;
}

std::optional<guint> key_named(std::string_view token) {
    static constexpr std::array<std::pair<std::string_view, guint>, 31> keys{{
        {"space", GDK_KEY_space},           {"tab", GDK_KEY_Tab},
        {"enter", GDK_KEY_Return},          {"return", GDK_KEY_Return},
        {"escape", GDK_KEY_Escape},         {"esc", GDK_KEY_Escape},
        {"backspace", GDK_KEY_BackSpace},   {"delete", GDK_KEY_Delete},
        {"insert", GDK_KEY_Insert},         {"home", GDK_KEY_Home},
        {"end", GDK_KEY_End},               {"pageup", GDK_KEY_Page_Up},
        {"pagedown", GDK_KEY_Page_Down},    {"up", GDK_KEY_Up},
        {"down", GDK_KEY_Down},             {"left", GDK_KEY_Left},
        {"right", GDK_KEY_Right},           {"arrowup", GDK_KEY_Up},
        {"arrowdown", GDK_KEY_Down},        {"arrowleft", GDK_KEY_Left},
        {"arrowright", GDK_KEY_Right},      {"plus", GDK_KEY_plus},
        {"minus", GDK_KEY_minus},           {"comma", GDK_KEY_comma},
        {"period", GDK_KEY_period},         {"slash", GDK_KEY_slash},
        {"backslash", GDK_KEY_backslash},   {"semicolon", GDK_KEY_semicolon},
        {"quote", GDK_KEY_apostrophe},      {"backquote", GDK_KEY_grave},
        {"equal", GDK_KEY_equal},
    }};
    const std::string name = lowered(token);
    for (const auto& [n, key] : keys)
        if (n == name) return key;
    if (name == "bracketleft") return GDK_KEY_bracketleft;
    if (name == "bracketright") return GDK_KEY_bracketright;
    // "f5" gives GDK_KEY_F1 + 4, and "f0" or "f25" is unknown. "fx" falls through to the
    // one-character check and, being two characters long, is unknown too.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
        if (const auto number = parse_decimal<unsigned>(std::string_view(name).substr(1))) {
            if (*number >= 1 && *number <= 24) return static_cast<guint>(GDK_KEY_F1 + *number - 1);
            return std::nullopt;
        }
    }
    // One character (a letter in either case counts as the letter).
    if (g_utf8_validate(token.data(), static_cast<gssize>(token.size()), nullptr) &&
        g_utf8_strlen(token.data(), static_cast<gssize>(token.size())) == 1) {
        gunichar ch = g_utf8_get_char(token.data());
        if (!g_unichar_isgraph(ch)) return std::nullopt;
        ch = g_unichar_tolower(ch);
        return gdk_unicode_to_keyval(ch);
    }
    return std::nullopt;
}

}  // namespace

result<accelerator> parse_accelerator(std::string_view text) {
    const std::string quoted = "\"" + std::string(text) + "\"";
    if (text.empty()) return fail("an accelerator must not be empty");
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    // The <= lets a trailing '+' yield a final empty token, so "Ctrl+" fails with an empty part.
    // Tracing "Ctrl++": the first '+' ends "Ctrl", then the '+' at index 5 is both the start and
    // the end of the text, so "+" itself becomes the key.
    while (start <= text.size()) {
        auto end = text.find('+', start);
        if (end == std::string_view::npos) end = text.size();
        // A "+" as the key itself: "Ctrl++" ends in an empty token after the key separator.
        if (end == start && end + 1 == text.size() && !tokens.empty()) {
            tokens.push_back(text.substr(end, 1));
            break;
        }
        tokens.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    accelerator out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const auto token = tokens[i];
        if (token.empty()) return fail("the accelerator " + quoted + " has an empty part");
        const bool last = i + 1 == tokens.size();
        // A modifier name in the last place is not taken as a modifier, so "Ctrl+Shift" reaches
        // the check below and fails as naming no key.
        if (auto modifier = modifier_named(lowered(token)); modifier && !last) {
            // Aliases count as the same modifier, so "Ctrl+Control+A" fails here.
            if (out.modifiers & *modifier) return fail("the accelerator " + quoted + " names a modifier twice");
            out.modifiers = static_cast<GdkModifierType>(out.modifiers | *modifier);
            continue;
        }
        // A part that is not a modifier before the last place, as in "A+Ctrl", is refused.
        if (!last) return fail("the accelerator " + quoted + " has \"" + std::string(token) + "\" where a modifier belongs");
        if (modifier_named(lowered(token))) return fail("the accelerator " + quoted + " names no key");
        auto key = key_named(token);
        if (!key) return fail("the accelerator " + quoted + " names an unknown key \"" + std::string(token) + "\"");
        out.key = *key;
    }
    return out;
}

}  // namespace fw::detail::commands
