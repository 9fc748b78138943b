#pragma once

#include <fw/context.hpp>

namespace tornavel {

// The embedded page(s) as the framework takes them, made from the build's constant tables.
fw::embedded_assets make_embedded_assets();

// The default window icon: "icons/32x32.png", decoded when the shell was built.
fw::icon default_window_icon();

}  // namespace tornavel
