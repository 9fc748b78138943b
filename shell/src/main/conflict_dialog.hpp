#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <fw/app.hpp>

#include "src/sidecar/backend_http.hpp"

namespace tornavel {

struct ConflictText {
    std::string headline;
    std::string detail;
};

// What to tell the user when the backend on the port belongs to another edition or version;
// nothing when this shell may share it.
std::optional<ConflictText> conflict_with(std::string_view own_edition, std::string_view own_version,
                                          const RunningBuild& running);

// Shows the start-up conflict and waits until the user dismisses it.
void conflict_dialog(const fw::app_handle& app, std::string_view own_title, const ConflictText& text);

}  // namespace tornavel
