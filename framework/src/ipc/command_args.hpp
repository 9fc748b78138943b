// Reading a command's JSON arguments: typed members, resource ids, byte lists, and the tagged
// sizes and positions that window commands take. Every refusal names the argument.
// Any thread (pure functions).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/error.hpp"
#include "fw/json.hpp"

namespace fw::detail::commands {

using resource_id = std::uint32_t;

// A member that is absent or null counts as not given.
bool has_arg(const json& args, std::string_view key);

result<std::string> string_arg(const json& args, std::string_view key);
result<std::optional<std::string>> optional_string_arg(const json& args, std::string_view key);
result<bool> bool_arg(const json& args, std::string_view key);
result<std::optional<bool>> optional_bool_arg(const json& args, std::string_view key);
// A finite number.
result<double> number_arg(const json& args, std::string_view key);
// An integer within [min, max].
result<std::int64_t> integer_arg(const json& args, std::string_view key, std::int64_t min, std::int64_t max);
result<std::vector<std::string>> string_list_arg(const json& args, std::string_view key);

// A resource id: an integer from 1 to 2^32 - 1.
result<resource_id> rid_arg(const json& args, std::string_view key = "rid");
result<std::optional<resource_id>> optional_rid_arg(const json& args, std::string_view key);
result<std::vector<resource_id>> rid_list_arg(const json& args, std::string_view key);

// A list of integers from 0 to 255, at most `max_size` of them.
result<std::vector<std::uint8_t>> byte_list_arg(const json& args, std::string_view key, std::size_t max_size);

// Window sizes and positions as pages give them: {"type": "Logical" | "Physical", ...}. Logical
// pixels are the desktop's own units; physical ones are logical ones times the scale factor.
enum class pixel_unit { logical, physical };

struct size_value {
    pixel_unit unit = pixel_unit::logical;
    double width = 0;
    double height = 0;
};

struct position_value {
    pixel_unit unit = pixel_unit::logical;
    double x = 0;
    double y = 0;
};

// {"type", "width", "height"}: both from 1 to 32767 (the X protocol's limit).
result<size_value> size_arg(const json& args, std::string_view key);
// {"type", "x", "y"}: both from -32768 to 32767.
result<position_value> position_arg(const json& args, std::string_view key);

// Logical pixels of a value given in `unit`, at `scale` physical pixels per logical one.
double to_logical(double value, pixel_unit unit, int scale);

}  // namespace fw::detail::commands
