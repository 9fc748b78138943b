#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fw/json.hpp>
#include <fw/url.hpp>

namespace tornavel {

// The string members of the updater's "endpoints", in order; empty when there are none.
std::vector<std::string> configured_endpoints(const std::map<std::string, fw::json>& plugin_config);

// The endpoints of a channel: only "staging" is one, served under "/updates-staging/".
std::optional<std::vector<std::string>> channel_endpoints(std::string_view channel,
                                                          const std::vector<std::string>& endpoints);

// All texts parsed as absolute URLs, or nothing when one does not parse.
std::optional<std::vector<fw::url>> parse_endpoint_urls(const std::vector<std::string>& texts);

}  // namespace tornavel
