#include "src/sidecar/json_body.hpp"

namespace tornavel {

std::optional<fw::json> json_body(std::string_view body) {
    // The parser would skip a leading byte-order mark; it is not white space, so it is refused.
    if (body.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    auto value = fw::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace tornavel
