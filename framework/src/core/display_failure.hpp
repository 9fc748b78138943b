// Why an X display cannot be opened: what a fresh connection to it reports. Owns nothing.
// Any thread (it makes a connection of its own).
#pragma once

#include <string>

namespace fw::detail {

// A short reason for the display named `display` (as in DISPLAY) failing to open, taken from a
// second connection attempt made at once: the X library's error, with the system's reason when a
// socket call failed, or that the attempt connected after all.
std::string display_failure(const std::string& display);

}  // namespace fw::detail
