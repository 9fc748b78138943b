#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw::updater_detail {

// Replaces every "{{name}}" of `text` whose name is in `values`, also when its braces are
// percent-encoded ("%7B%7Bname%7D%7D", either case of hex). Values are percent-encoded, but for
// the URL-safe characters A-Z a-z 0-9 - . _ ~; unknown placeholders stay as they are.
std::string fill_placeholders(std::string_view text,
                              const std::vector<std::pair<std::string_view, std::string_view>>& values);

}  // namespace fw::updater_detail
