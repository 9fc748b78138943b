// Pattern strings as part lists: parsing one component's pattern, and writing a part list back as
// the normalised pattern string.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::ipc_detail {

enum class part_type { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class part_modifier { none, optional, zero_or_more, one_or_more };

struct part {
    part_type type = part_type::fixed_text;
    std::string value;  // fixed text, or the expression of a regexp part
    part_modifier modifier = part_modifier::none;
    std::string name;
    std::string prefix;
    std::string suffix;
};

// Per component: the separator that a named group stops at, and the character taken as a group's prefix.
struct part_options {
    std::optional<char> delimiter;
    std::optional<char> prefix;
    bool ignore_case = false;
};

inline constexpr part_options default_part_options{};
inline constexpr part_options hostname_part_options{'.', std::nullopt, false};
inline constexpr part_options pathname_part_options{'/', '/', false};

// Validates and canonicalises a piece of fixed text; throws pattern_error to refuse it.
using encoding_callback = std::function<std::string(std::string_view)>;

// Throws pattern_error for malformed patterns.
std::vector<part> parse_pattern_string(std::string_view input, const part_options& options,
                                       const encoding_callback& encode);

std::string generate_pattern_string(const std::vector<part>& parts, const part_options& options);

std::string segment_wildcard_regexp(const part_options& options);
inline constexpr std::string_view full_wildcard_regexp = ".*";

std::string escape_pattern_string(std::string_view input);

}  // namespace fw::ipc_detail
