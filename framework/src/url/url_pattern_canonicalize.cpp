/*
 * Turns the text of one URL component into the form a parsed URL would hold, for the URL pattern
 * code, and refuses invalid text by throwing pattern_error. Percent-encoding here works byte by
 * byte on UTF-8, with its own small sets. Protocol and hostname are canonicalised by parsing a
 * whole URL built around the value and reading that component back. Pathnames get dot-segment
 * removal in their own segment loop, while opaque paths, search and hash are only encoded, and
 * every function returns an empty string for empty input.
 */
#include "url/url_pattern_canonicalize.hpp"

#include <cstdint>

#include "fw/decimal.hpp"
#include "fw/url.hpp"
#include "url/url_pattern_tokens.hpp"

namespace fw::ipc_detail {
namespace {

// The percent-encode sets, smallest first; each holds the C0 controls and everything above "~".
enum class encode_set { c0_control, fragment, query, special_query, path, userinfo };

bool in_set(unsigned char c, encode_set set) {
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
        case encode_set::c0_control: return false;
        case encode_set::fragment:
            return std::string_view(" \"<>`").find(static_cast<char>(c)) != std::string_view::npos;
        case encode_set::query: return std::string_view(" \"#<>").find(static_cast<char>(c)) != std::string_view::npos;
        case encode_set::special_query:
            return std::string_view(" \"#<>'").find(static_cast<char>(c)) != std::string_view::npos;
        case encode_set::path:
            return std::string_view(" \"#<>?^`{}").find(static_cast<char>(c)) != std::string_view::npos;
        case encode_set::userinfo:
            // Userinfo adds "/", ":", ";", "=", "@", "[", "\", "]" and "|" to the path set.
            return std::string_view(" \"#<>?^`{}/:;=@[\\]|").find(static_cast<char>(c)) != std::string_view::npos;
    }
    return true;
}

// UTF-8 in, so encoding byte by byte encodes each code point in the set.
void percent_encode_append(std::string& out, char c, encode_set set) {
    const auto byte = static_cast<unsigned char>(c);
    if (!in_set(byte, set)) {
        out += c;
        return;
    }
    constexpr std::string_view hex = "0123456789ABCDEF";
    out += '%';
    // Escapes are in uppercase hex: a space, 0x20, becomes "%20".
    out += hex[byte >> 4];
    out += hex[byte & 0xF];
}

std::string percent_encode(std::string_view value, encode_set set) {
    std::string out;
    for (char c : value) percent_encode_append(out, c, set);
    return out;
}

// The URL parser drops ASCII tab and newline wherever they appear.
std::string without_tab_or_newline(std::string_view value) {
    std::string out;
    // Carriage return is dropped as well as tab and line feed.
    for (char c : value)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Dot segments may also be written with "%2e" in either case, so "%2E%2e" counts as "..".
bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_ascii_case(s, "%2e"); }
bool is_double_dot_segment(std::string_view s) {
    return s == ".." || equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.") ||
           equals_ignoring_ascii_case(s, "%2e%2e");
}

[[noreturn]] void refuse(std::string_view what, std::string_view value) {
    throw pattern_error("invalid " + std::string(what) + " \"" + std::string(value) + "\"");
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
    return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
           scheme == "wss";
}

std::string_view default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    if (scheme == "ftp") return "21";
    return "";
}

std::string canonicalize_protocol(std::string_view value) {
    if (value.empty()) return {};
    // The value is parsed as a scheme with a fixed host and path, and the scheme the parser
    // returns is taken back; text the parser will not take as a scheme is refused.
    const auto parsed = url::parse(std::string(value) + "://dummy.invalid/");
    if (!parsed) refuse("protocol", value);
    return std::string(parsed->scheme());
}

std::string canonicalize_username(std::string_view value) { return percent_encode(value, encode_set::userinfo); }
std::string canonicalize_password(std::string_view value) { return percent_encode(value, encode_set::userinfo); }

// The host as the parser reads it from the hostname setter of an https URL: the text up to the first
// "/", "?", "#" or "\"; a ":" outside brackets refuses it.
std::string canonicalize_hostname(std::string_view value) {
    if (value.empty()) return {};
    const std::string input = without_tab_or_newline(value);
    std::string buffer;
    bool inside_brackets = false;
    for (char c : input) {
        // A ":" would start a port, so outside brackets it refuses the whole value; inside
        // brackets it belongs to an IPv6 address.
        if (c == ':' && !inside_brackets) refuse("hostname", value);
        // Text from the first delimiter on is ignored: "example.com/x" gives "example.com".
        if (c == '/' || c == '?' || c == '#' || c == '\\') break;
        if (c == '[') inside_brackets = true;
        if (c == ']') inside_brackets = false;
        buffer += c;
    }
    // "@" is a forbidden host code point; refusing it here keeps the parse below from taking it as userinfo.
    if (buffer.empty() || buffer.find('@') != std::string::npos) refuse("hostname", value);
    // The parse applies the https host rules to the buffer, and hostname() reads the resulting
    // host back.
    const auto parsed = url::parse("https://" + buffer + "/");
    if (!parsed) refuse("hostname", value);
    return parsed->hostname();
}

std::string canonicalize_ipv6_hostname(std::string_view value) {
    std::string result;
    for (char c : value) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        // Only hex digits, brackets and colons are accepted, and letters are lowercased; the shape
        // of the address itself is not checked here.
        if (!hex && c != '[' && c != ']' && c != ':') refuse("IPv6 hostname", value);
        result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return result;
}

// The port setter's rules: the leading digits count, whatever follows them.
std::string canonicalize_port(std::string_view value, std::optional<std::string_view> protocol) {
    if (value.empty()) return {};
    const std::string input = without_tab_or_newline(value);
    // Counts the leading digits: "8080/x" gives 8080, while text that starts with a non-digit
    // hands an empty string to parse_decimal.
    std::size_t digits = 0;
    while (digits < input.size() && input[digits] >= '0' && input[digits] <= '9') ++digits;
    const auto port = parse_decimal<std::uint16_t>(std::string_view(input).substr(0, digits));
    // Refused when parse_decimal finds no 16-bit value in the digits.
    if (!port) refuse("port", value);
    // Reformatting drops leading zeros, so "0080" becomes "80".
    std::string text = std::to_string(*port);
    // With a protocol, its default port becomes empty: "443" for https gives "". For file and
    // unknown schemes the default is the empty text, which a formatted number never equals.
    if (protocol && text == default_port(*protocol)) return {};
    return text;
}

// A path of an https URL, parsed from its start; "?" and "#" are path characters here.
std::string canonicalize_pathname(std::string_view value) {
    if (value.empty()) return {};
    const bool leading_slash = value.front() == '/';
    // A relative value gets "/-" in front so it parses as a path with a first segment, and those
    // two characters are cut off again at the end: "a/b" runs as "/-a/b" and comes back as "a/b".
    std::string input = without_tab_or_newline(std::string(leading_slash ? "" : "/-") + std::string(value));
    std::vector<std::string> path;
    std::string buffer;
    std::size_t pos = 0;
    // The first slash opens the path rather than ending an empty segment; "\" counts as a slash,
    // as it does for special schemes.
    if (!input.empty() && (input[0] == '/' || input[0] == '\\')) pos = 1;
    for (;; ++pos) {
        const bool at_end = pos >= input.size();
        const char c = at_end ? '\0' : input[pos];
        if (at_end || c == '/' || c == '\\') {
            const bool separator = !at_end;
            // ".." removes the last segment; at the end of the path it leaves an empty one so the
            // result ends in "/": "/a/b/.." gives "/a/".
            if (is_double_dot_segment(buffer)) {
                if (!path.empty()) path.pop_back();
                if (!separator) path.emplace_back();
            } else if (is_single_dot_segment(buffer)) {
                // A "." in the middle vanishes, while a final one leaves an empty segment: "/a/."
                // gives "/a/".
                if (!separator) path.emplace_back();
            } else {
                path.push_back(buffer);
            }
            buffer.clear();
            if (at_end) break;
            continue;
        }
        // Each byte is encoded with the path set, so "?" and "#" become "%3F" and "%23" rather
        // than ending the path.
        percent_encode_append(buffer, c, encode_set::path);
    }
    std::string result;
    for (const std::string& segment : path) {
        result += '/';
        result += segment;
    }
    // std::min keeps substr in range when the result is shorter than the prefix: a relative "a/.."
    // ends up as "/", and the value returned is empty.
    return leading_slash ? result : result.substr(std::min<std::size_t>(2, result.size()));
}

// An opaque path: it ends at "?" or "#", and a space just before either is encoded.
std::string canonicalize_opaque_pathname(std::string_view value) {
    if (value.empty()) return {};
    const std::string input = without_tab_or_newline(value);
    std::string result;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const char c = input[i];
        // Everything from the first "?" or "#" on is dropped.
        if (c == '?' || c == '#') break;
        if (c == ' ') {
            // Looks one character ahead: "a b ?x" gives "a b%20", because the space is kept raw
            // only when another path character follows it.
            const bool before_query_or_fragment = i + 1 < input.size() && (input[i + 1] == '?' || input[i + 1] == '#');
            result += before_query_or_fragment ? "%20" : " ";
            continue;
        }
        // In an opaque path, only controls and bytes outside ASCII are encoded.
        percent_encode_append(result, c, encode_set::c0_control);
    }
    return result;
}

std::string canonicalize_search(std::string_view value) {
    if (value.empty()) return {};
    // Search uses the special-query set, which adds "'", whatever the protocol is.
    return percent_encode(without_tab_or_newline(value), encode_set::special_query);
}

std::string canonicalize_hash(std::string_view value) {
    if (value.empty()) return {};
    // The fragment set encodes space, '"', "<", ">" and "`", but leaves "#" as it is.
    return percent_encode(without_tab_or_newline(value), encode_set::fragment);
}

}  // namespace fw::ipc_detail
