/*
 * Reads typed members out of a command's JSON arguments and turns each failure into a
 * bad_arguments error whose message names the key. Every reader looks the member up through
 * member(), so an absent member and a null one both give "missing argument", while a member of the
 * wrong kind gives "argument ... must be ...". The optional readers return an empty optional when
 * the member is not given and otherwise defer to the required reader, so a member that is given
 * but wrong is still refused. Sizes and positions are checked object first, then the "type" tag,
 * then each coordinate, and nested keys are reported as "key.field".
 */
#include "ipc/command_args.hpp"

#include <cmath>
#include <limits>

namespace fw::detail::commands {
namespace {

std::string quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

fw::error missing(std::string_view key) { return {"missing argument " + quoted(key), error_kind::bad_arguments}; }

// Gives text such as: argument "rid" must be a string.
fw::error invalid(std::string_view key, std::string_view expected) {
    return {"argument " + quoted(key) + " must be " + std::string(expected), error_kind::bad_arguments};
}

// Nothing when `args` is not an object or the member is absent or null, so {"x": null} and {} read
// alike in every caller.
const json* member(const json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    const auto found = args.find(key);
    if (found == args.end() || found->is_null()) return nullptr;
    return &*found;
}

// Sizes run from 1 to this, and positions from -coordinate_limit - 1 to this, that is from -32768
// to 32767.
constexpr double coordinate_limit = 32767;

// The kind is checked before the value is read, and only then are NaN and the infinities refused;
// a JSON integer such as 5 passes as 5.0.
result<double> finite_number(const json& value, std::string_view key) {
    if (!value.is_number()) return std::unexpected(invalid(key, "a number"));
    const double number = value.get<double>();
    if (!std::isfinite(number)) return std::unexpected(invalid(key, "a finite number"));
    return number;
}

// The tag is compared exactly, so "logical" is refused; a missing tag is reported under the nested
// key, e.g. missing argument "size.type".
result<pixel_unit> unit_of(const json& value, std::string_view key) {
    const std::string full_key = std::string(key) + ".type";
    const json* type = member(value, "type");
    if (!type) return std::unexpected(missing(full_key));
    if (*type == "Logical") return pixel_unit::logical;
    if (*type == "Physical") return pixel_unit::physical;
    return std::unexpected(invalid(full_key, "\"Logical\" or \"Physical\""));
}

// Both ends are inclusive. The bounds are printed as whole numbers, so a refusal for a position's
// x reads: argument "pos.x" must be from -32768 to 32767.
result<double> bounded_member(const json& value, std::string_view key, std::string_view name, double min, double max) {
    const std::string full_key = std::string(key) + "." + std::string(name);
    const json* field = member(value, name);
    if (!field) return std::unexpected(missing(full_key));
    auto number = finite_number(*field, full_key);
    if (!number) return number;
    if (*number < min || *number > max)
        return std::unexpected(invalid(full_key, "from " + std::to_string(static_cast<long>(min)) + " to " +
                                                     std::to_string(static_cast<long>(max))));
    return number;
}

}  // namespace

bool has_arg(const json& args, std::string_view key) { return member(args, key) != nullptr; }

result<std::string> string_arg(const json& args, std::string_view key) {
    const json* value = member(args, key);
    if (!value) return std::unexpected(missing(key));
    if (!value->is_string()) return std::unexpected(invalid(key, "a string"));
    return value->get<std::string>();
}

// A member that is given but is not a string is an error, not an absent value.
result<std::optional<std::string>> optional_string_arg(const json& args, std::string_view key) {
    if (!has_arg(args, key)) return std::optional<std::string>();
    auto value = string_arg(args, key);
    if (!value) return std::unexpected(value.error());
    return std::optional<std::string>(std::move(*value));
}

result<bool> bool_arg(const json& args, std::string_view key) {
    const json* value = member(args, key);
    if (!value) return std::unexpected(missing(key));
    if (!value->is_boolean()) return std::unexpected(invalid(key, "true or false"));
    return value->get<bool>();
}

result<std::optional<bool>> optional_bool_arg(const json& args, std::string_view key) {
    if (!has_arg(args, key)) return std::optional<bool>();
    auto value = bool_arg(args, key);
    if (!value) return std::unexpected(value.error());
    return std::optional<bool>(*value);
}

// Fractions are accepted here; only integer_arg demands a whole number.
result<double> number_arg(const json& args, std::string_view key) {
    const json* value = member(args, key);
    if (!value) return std::unexpected(missing(key));
    return finite_number(*value, key);
}

// JSON numbers come as unsigned, signed or floating values, and each branch checks the range in
// its own type before any conversion that could wrap or round.
result<std::int64_t> integer_arg(const json& args, std::string_view key, std::int64_t min, std::int64_t max) {
    const json* value = member(args, key);
    if (!value) return std::unexpected(missing(key));
    const auto range = "an integer from " + std::to_string(min) + " to " + std::to_string(max);
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        // Values above INT64_MAX are refused before the cast, which would otherwise turn e.g. 2^63
        // into a negative number that might pass `min`.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
            static_cast<std::int64_t>(number) < min || static_cast<std::int64_t>(number) > max)
            return std::unexpected(invalid(key, range));
        return static_cast<std::int64_t>(number);
    }
    if (value->is_number_integer()) {
        const auto number = value->get<std::int64_t>();
        if (number < min || number > max) return std::unexpected(invalid(key, range));
        return number;
    }
    // Pages send every number as a double; a whole one counts as an integer. Bounds such as
    // INT64_MAX round up to 2^63 as doubles, so the double is first held to [-2^63, 2^63), whose
    // ends are exact, and only then cast and compared as an integer.
    if (value->is_number_float()) {
        constexpr double two_to_63 = 0x1p63;
        const double number = value->get<double>();
        // E.g. 3.5 fails the truncation test, 1e19 is at least 2^63 and is refused, and exactly
        // -2^63 passes and becomes INT64_MIN.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -two_to_63 || number >= two_to_63)
            return std::unexpected(invalid(key, range));
        const auto whole = static_cast<std::int64_t>(number);
        if (whole < min || whole > max) return std::unexpected(invalid(key, range));
        return whole;
    }
    // Strings, booleans, arrays and objects all end here.
    return std::unexpected(invalid(key, range));
}

// One item that is not a string refuses the whole list; an empty array gives an empty list.
result<std::vector<std::string>> string_list_arg(const json& args, std::string_view key) {
    const json* value = member(args, key);
    if (!value) return std::unexpected(missing(key));
    if (!value->is_array()) return std::unexpected(invalid(key, "a list of strings"));
    std::vector<std::string> out;
    out.reserve(value->size());
    for (const auto& item : *value) {
        if (!item.is_string()) return std::unexpected(invalid(key, "a list of strings"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Reuses integer_arg with the range 1 to UINT32_MAX, so 0, negatives and 4294967296 are all
// refused.
result<resource_id> rid_arg(const json& args, std::string_view key) {
    auto id = integer_arg(args, key, 1, std::numeric_limits<resource_id>::max());
    if (!id) {
        // An absent or null id keeps the "missing argument" message; every other refusal is
        // replaced by one that names the id range.
        if (!has_arg(args, key)) return std::unexpected(id.error());
        return std::unexpected(invalid(key, "a resource id (an integer from 1 to 4294967295)"));
    }
    return static_cast<resource_id>(*id);
}

result<std::optional<resource_id>> optional_rid_arg(const json& args, std::string_view key) {
    if (!has_arg(args, key)) return std::optional<resource_id>();
    auto id = rid_arg(args, key);
    if (!id) return std::unexpected(id.error());
    return std::optional<resource_id>(*id);
}

result<std::vector<resource_id>> rid_list_arg(const json& args, std::string_view key) {
    const json* value = member(args, key);
    if (!value) return std::unexpected(missing(key));
    if (!value->is_array()) return std::unexpected(invalid(key, "a list of resource ids"));
    std::vector<resource_id> out;
    out.reserve(value->size());
    for (const auto& item : *value) {
        // Each item is wrapped as the only member of an object so that rid_arg's checks apply to
        // it; any failure, a null item included, is reported against the list's key.
        auto id = rid_arg(json{{"id", item}}, "id");
        if (!id) return std::unexpected(invalid(key, "a list of resource ids"));
        out.push_back(*id);
    }
    return out;
}

result<std::vector<std::uint8_t>> byte_list_arg(const json& args, std::string_view key, std::size_t max_size) {
    const json* value = member(args, key);
    if (!value) return std::unexpected(missing(key));
    if (!value->is_array()) return std::unexpected(invalid(key, "a list of bytes (integers from 0 to 255)"));
    // The length is checked before any item, so an over-long array is refused without being
    // walked.
    if (value->size() > max_size)
        return std::unexpected(invalid(key, "at most " + std::to_string(max_size) + " bytes long"));
    std::vector<std::uint8_t> out;
    out.reserve(value->size());
    for (const auto& item : *value) {
        // Integers, or floats with no fraction: 12.0 counts as 12, while 12.5 does not.
        const bool whole = item.is_number_integer() ||
                           (item.is_number_float() && std::trunc(item.get<double>()) == item.get<double>());
        // Only a whole number is read as a double; anything else, such as a string, is never read
        // and is refused below.
        const double number = whole ? item.get<double>() : -1;
        if (!whole || number < 0 || number > 255)
            return std::unexpected(invalid(key, "a list of bytes (integers from 0 to 255)"));
        out.push_back(static_cast<std::uint8_t>(number));
    }
    return out;
}

result<size_value> size_arg(const json& args, std::string_view key) {
    const json* value = member(args, key);
    if (!value) return std::unexpected(missing(key));
    if (!value->is_object())
        return std::unexpected(invalid(key, "a size: {\"type\": \"Logical\" | \"Physical\", \"width\", \"height\"}"));
    // Checks stop at the first failure, in the order type, width, height, so one error is reported
    // even when several members are wrong.
    auto unit = unit_of(*value, key);
    if (!unit) return std::unexpected(unit.error());
    auto width = bounded_member(*value, key, "width", 1, coordinate_limit);
    if (!width) return std::unexpected(width.error());
    auto height = bounded_member(*value, key, "height", 1, coordinate_limit);
    if (!height) return std::unexpected(height.error());
    return size_value{*unit, *width, *height};
}

result<position_value> position_arg(const json& args, std::string_view key) {
    const json* value = member(args, key);
    if (!value) return std::unexpected(missing(key));
    if (!value->is_object())
        return std::unexpected(invalid(key, "a position: {\"type\": \"Logical\" | \"Physical\", \"x\", \"y\"}"));
    auto unit = unit_of(*value, key);
    if (!unit) return std::unexpected(unit.error());
    auto x = bounded_member(*value, key, "x", -coordinate_limit - 1, coordinate_limit);
    if (!x) return std::unexpected(x.error());
    auto y = bounded_member(*value, key, "y", -coordinate_limit - 1, coordinate_limit);
    if (!y) return std::unexpected(y.error());
    return position_value{*unit, *x, *y};
}

// Divides only for physical units at a positive scale: 300 physical pixels at scale 2 give 150
// logical ones, while a scale of 0 leaves the value as given.
double to_logical(double value, pixel_unit unit, int scale) {
    return unit == pixel_unit::physical && scale > 0 ? value / scale : value;
}

}  // namespace fw::detail::commands
