#include "fw/unicode.hpp"
#include "src/sidecar/backend_http.hpp"
#include "src/sidecar/decimal_u16.hpp"

namespace tornavel {
namespace {

// The token starting at or after `pos` in valid UTF-8, split at runs of white space; empty at the end.
std::string_view next_token(std::string_view text, std::size_t& pos) {
    std::size_t start = pos;
    while (start < text.size()) {
        std::size_t next = start;
        if (!fw::unicode::is_white_space(fw::unicode::next_scalar(text, next))) break;
        start = next;
    }
    std::size_t end = start;
    while (end < text.size()) {
        std::size_t next = end;
        if (fw::unicode::is_white_space(fw::unicode::next_scalar(text, next))) break;
        end = next;
    }
    pos = end;
    return text.substr(start, end - start);
}

}  // namespace

std::optional<BackendReply> parse_http_response(std::string_view raw) {
    if (!fw::unicode::is_valid_utf8(raw)) return std::nullopt;
    const auto head_end = raw.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return std::nullopt;
    const auto head = raw.substr(0, head_end);

    std::size_t pos = 0;
    if (next_token(head, pos).empty()) return std::nullopt;  // the protocol version, never examined
    const auto status = parse_decimal_u16(next_token(head, pos));
    if (!status) return std::nullopt;
    return BackendReply{*status, std::string(raw.substr(head_end + 4))};
}

}  // namespace tornavel
