// Keyboard shortcuts as pages write them ("CmdOrCtrl+Shift+Q", "Alt+F4", "Ctrl+Plus") and as GTK
// shows them on menu items.
// Any thread (GDK's key tables need no display).
#pragma once

#include <gdk/gdk.h>

#include <string_view>

#include "fw/error.hpp"

namespace fw::detail::commands {

struct accelerator {
    guint key = 0;  // a GDK key value
    GdkModifierType modifiers{};
};

// Modifiers, any order and case: "Ctrl"/"Control"/"CmdOrCtrl"/"CommandOrControl" (Control),
// "Shift", "Alt"/"Option", "Super"/"Meta"/"Cmd"/"Command"; then exactly one key, last: a letter,
// a digit, "F1".."F24", a name ("Space", "Tab", "Enter", "Escape", "Backspace", "Delete",
// "Insert", "Home", "End", "PageUp", "PageDown", "Up", "Down", "Left", "Right", "Plus", "Minus",
// "Comma", "Period", "Slash", "Backslash", "Semicolon", "Quote", "Backquote", "BracketLeft",
// "BracketRight", "Equal"), or a single printable character.
result<accelerator> parse_accelerator(std::string_view text);

}  // namespace fw::detail::commands
