#include <algorithm>
#include <array>
#include <cstdint>

#include "fw/decimal.hpp"
#include "fw/unicode.hpp"
#include "url/code_points.hpp"
#include "url/host.hpp"
#include "url/percent_encode.hpp"
#include "url/record.hpp"
#include "url/scheme.hpp"

namespace fw::url_detail {

bool record::is_special() const { return is_special_scheme(scheme); }

std::string_view base_record::first_path_segment() const {
    if (!has_path_segments()) return {};
    const auto rest = path.substr(1);
    return rest.substr(0, rest.find('/'));
}

namespace {

constexpr char32_t eof = 0xFFFFFFFF;

enum class state {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// Bytes that end an authority, a host, a port or a path segment: bit 0 says so for every URL,
// bit 1 for special ones, where a backslash is a slash. A table is one load where the code points
// are scanned; a chain of compares is a branch each.
constexpr std::uint8_t ends_any_segment = 1;
constexpr std::uint8_t ends_special_segment = 2;
constexpr std::array<std::uint8_t, 256> segment_ends = [] {
    std::array<std::uint8_t, 256> table{};
    table['/'] = table['?'] = table['#'] = ends_any_segment | ends_special_segment;
    table['\\'] = ends_special_segment;
    return table;
}();

std::optional<std::string> copy(std::optional<std::string_view> text) {
    return text ? std::optional<std::string>(std::in_place, *text) : std::nullopt;
}

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

// A drive letter is ASCII, so its two bytes are its two code points, and the byte after them
// starts the third code point.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    const char third = s[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lowercase(x) == ascii_lowercase(y); });
}

bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ascii_case_insensitive(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
    return s == ".." || equals_ascii_case_insensitive(s, ".%2e") || equals_ascii_case_insensitive(s, "%2e.") ||
           equals_ascii_case_insensitive(s, "%2e%2e");
}

bool is_tab_or_newline_byte(char byte) { return is_ascii_tab_or_newline(static_cast<unsigned char>(byte)); }

// Leading and trailing C0 controls and spaces go, and every tab and newline inside; invalid UTF-8
// becomes U+FFFD first. The parser then reads well-formed UTF-8 a byte at a time: a code point past
// ASCII is only ever percent-encoded, which encodes each of its bytes, or handed on whole with the
// host. The code points removed here are ASCII, and ASCII bytes never belong to a longer sequence.
// Most inputs need nothing but trimming: they are read where they are, and `storage` stays empty.
std::string_view preprocess(std::string_view input, std::string& storage) {
    while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.front()))) input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.back()))) input.remove_suffix(1);
    // One pass for both questions.
    unsigned char high_bits = 0;
    bool tab_or_newline = false;
    for (char byte : input) {
        high_bits |= static_cast<unsigned char>(byte);
        tab_or_newline |= is_tab_or_newline_byte(byte);
    }
    if (high_bits >= 0x80) {
        storage = unicode::replace_invalid_utf8(input);
    } else if (tab_or_newline) {
        storage = input;
    } else {
        return input;
    }
    std::erase_if(storage, is_tab_or_newline_byte);
    return storage;
}

class parser {
public:
    parser(std::string_view input, const base_record* base) : m_input(input), m_base(base) {}

    result<record> run() {
        // The pointer may step to -1 ("start over") and past the end (EOF).
        while (true) {
            if (!step()) return fail(std::move(m_failure));
            if (m_pointer >= static_cast<std::int64_t>(m_input.size())) break;
            ++m_pointer;
        }
        return std::move(m_url);
    }

private:
    char32_t c() const {
        return m_pointer >= 0 && m_pointer < static_cast<std::int64_t>(m_input.size())
                   ? static_cast<unsigned char>(m_input[static_cast<std::size_t>(m_pointer)])
                   : eof;
    }

    // The text from the pointer up to the first byte for which `stops` holds, or to the end; the
    // pointer moves onto that byte. The same as one step per byte in a state that keeps to itself
    // until then, without the cost of a step each.
    template <typename Stops>
    std::string_view take_until(Stops stops) {
        const auto start = std::min(static_cast<std::size_t>(std::max<std::int64_t>(m_pointer, 0)), m_input.size());
        auto end = start;
        while (end < m_input.size() && !stops(static_cast<char32_t>(static_cast<unsigned char>(m_input[end])))) ++end;
        m_pointer = static_cast<std::int64_t>(end);
        return m_input.substr(start, end - start);
    }

    std::string_view from_pointer() const {
        return m_input.substr(static_cast<std::size_t>(std::max<std::int64_t>(m_pointer, 0)));
    }

    bool remaining_starts_with(char ch) const {
        const auto next = m_pointer + 1;
        return next < static_cast<std::int64_t>(m_input.size()) && m_input[static_cast<std::size_t>(next)] == ch;
    }

    // The scheme's kind is looked up once, when the scheme is set, not for every code point.
    bool special() const { return m_special; }
    bool file() const { return m_file; }

    void set_scheme(std::string scheme) {
        m_url.scheme = std::move(scheme);
        m_special = is_special_scheme(m_url.scheme);
        m_segment_end_bit = m_special ? ends_special_segment : ends_any_segment;
        m_file = m_url.scheme == "file";
    }

    // A slash, or for special URLs a backslash too.
    bool is_slash(char32_t ch) const { return ch == U'/' || (special() && ch == U'\\'); }

    void shorten_path() {
        auto& path = m_url.path;
        if (path.empty()) return;
        const auto last = path.rfind('/');
        // A lone drive letter of a file URL stays.
        if (file() && last == 0 && is_normalized_windows_drive_letter(std::string_view(path).substr(1))) return;
        path.erase(last);
    }

    void push_path_segment(std::string_view segment) {
        m_url.path.push_back('/');
        m_url.path += segment;
    }

    void copy_authority_from_base() {
        m_url.username = m_base->username;
        m_url.password = m_base->password;
        m_url.host = copy(m_base->host);
        m_url.port = m_base->port;
    }

    // "?" opens the query and "#" the fragment; false for any other code point.
    bool start_query_or_fragment(char32_t ch) {
        if (ch == U'?') {
            m_url.query = std::string();
            m_state = state::query;
        } else if (ch == U'#') {
            start_fragment();
        } else {
            return false;
        }
        return true;
    }

    void start_fragment() {
        m_url.fragment = std::string();
        m_state = state::fragment;
    }

    // Where the authority, host, port or a path segment ends.
    bool ends_segment(char32_t ch) const { return ch > 0xFF || (segment_ends[ch] & m_segment_end_bit) != 0; }

    // False, with the reason kept for run(), when the host does not parse.
    bool set_host(std::string_view text, bool is_opaque) {
        auto host = parse_host(text, is_opaque);
        if (!host) return failed("invalid host: " + host.error().message);
        m_url.host = std::move(*host);
        return true;
    }

    bool failed(std::string reason) {
        m_failure = std::move(reason);
        return false;
    }

    // One run of the state machine; false when the input fails, with the reason in m_failure.
    bool step() {
        const char32_t ch = c();
        switch (m_state) {
            case state::scheme_start:
                // The scheme state takes the letter again, with the rest of the scheme.
                m_state = is_ascii_alpha(ch) ? state::scheme : state::no_scheme;
                --m_pointer;
                return true;

            case state::scheme: {
                const auto name = take_until([](char32_t x) {
                    return !(is_ascii_alphanumeric(x) || x == U'+' || x == U'-' || x == U'.');
                });
                if (c() == U':') {
                    std::string scheme(name.size(), '\0');
                    for (std::size_t i = 0; i < name.size(); ++i) scheme[i] = ascii_lowercase(name[i]);
                    set_scheme(std::move(scheme));
                    if (file()) {
                        m_state = state::file;
                    } else if (special() && m_base && m_base->scheme == m_url.scheme) {
                        m_state = state::special_relative_or_authority;
                    } else if (special()) {
                        m_state = state::special_authority_slashes;
                    } else if (remaining_starts_with('/')) {
                        m_state = state::path_or_authority;
                        ++m_pointer;
                    } else {
                        m_url.has_opaque_path = true;
                        m_state = state::opaque_path;
                    }
                } else {
                    m_state = state::no_scheme;
                    m_pointer = -1;
                }
                return true;
            }

            case state::no_scheme:
                if (!m_base || (m_base->has_opaque_path && ch != U'#')) return failed("missing scheme");
                if (m_base->has_opaque_path) {
                    set_scheme(std::string(m_base->scheme));
                    m_url.has_opaque_path = true;
                    m_url.opaque_path = m_base->path;
                    m_url.query = copy(m_base->query);
                    start_fragment();
                } else {
                    m_state = m_base->scheme == "file" ? state::file : state::relative;
                    --m_pointer;
                }
                return true;

            case state::special_relative_or_authority:
                if (ch == U'/' && remaining_starts_with('/')) {
                    m_state = state::special_authority_ignore_slashes;
                    ++m_pointer;
                } else {
                    m_state = state::relative;
                    --m_pointer;
                }
                return true;

            case state::path_or_authority:
                if (ch == U'/') {
                    m_state = state::authority;
                } else {
                    m_state = state::path;
                    --m_pointer;
                }
                return true;

            case state::relative:
                set_scheme(std::string(m_base->scheme));
                if (is_slash(ch)) {
                    m_state = state::relative_slash;
                } else {
                    copy_authority_from_base();
                    m_url.path = m_base->path;
                    m_url.query = copy(m_base->query);
                    if (!start_query_or_fragment(ch) && ch != eof) {
                        m_url.query.reset();
                        shorten_path();
                        m_state = state::path;
                        --m_pointer;
                    }
                }
                return true;

            case state::relative_slash:
                if (special() && (ch == U'/' || ch == U'\\')) {
                    m_state = state::special_authority_ignore_slashes;
                } else if (ch == U'/') {
                    m_state = state::authority;
                } else {
                    copy_authority_from_base();
                    m_state = state::path;
                    --m_pointer;
                }
                return true;

            // The "//" that the first state expects are slashes the second one skips anyway.
            case state::special_authority_slashes:
            case state::special_authority_ignore_slashes:
                take_until([](char32_t x) { return x != U'/' && x != U'\\'; });
                m_state = state::authority;
                --m_pointer;
                return true;

            case state::authority: {
                m_buffer.append(take_until([this](char32_t x) { return x == U'@' || ends_segment(x); }));
                const char32_t end = c();
                if (end == U'@') {
                    if (m_at_sign_seen) m_buffer.insert(0, "%40");
                    m_at_sign_seen = true;
                    // Up to the first ":" of all the userinfo the username, after it the password.
                    std::string_view rest = m_buffer;
                    if (!m_password_token_seen) {
                        const auto colon = rest.find(':');
                        percent_encode_utf8_append(m_url.username, rest.substr(0, colon), encode_set::userinfo);
                        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
                        m_password_token_seen = colon != std::string_view::npos;
                    }
                    percent_encode_utf8_append(m_url.password, rest, encode_set::userinfo);
                    m_buffer.clear();
                } else {
                    if (m_at_sign_seen && m_buffer.empty()) return failed("missing host");
                    m_pointer -= static_cast<std::int64_t>(m_buffer.size()) + 1;
                    m_buffer.clear();
                    m_state = state::host;
                }
                return true;
            }

            case state::host: {
                // Brackets count for the code points taken, not for the one that ends the host.
                const auto text = take_until([this](char32_t x) {
                    if ((x == U':' && !m_inside_brackets) || ends_segment(x)) return true;
                    if (x == U'[') m_inside_brackets = true;
                    if (x == U']') m_inside_brackets = false;
                    return false;
                });
                const char32_t end = c();
                if (end == U':' && !m_inside_brackets) {
                    if (text.empty()) return failed("missing host");
                    if (!set_host(text, !special())) return false;
                    m_state = state::port;
                } else {
                    --m_pointer;
                    if (special() && text.empty()) return failed("missing host");
                    if (!set_host(text, !special())) return false;
                    m_state = state::path_start;
                }
                return true;
            }

            case state::port: {
                const auto digits = take_until([](char32_t x) { return !is_ascii_digit(x); });
                if (!ends_segment(c())) return failed("invalid port: not a number");
                if (!digits.empty()) {
                    // Only ASCII digits here, so a number that does not parse is out of range.
                    const auto port = parse_decimal<std::uint16_t>(digits);
                    if (!port) return failed("invalid port: out of range");
                    const std::uint16_t value = *port;
                    if (default_port(m_url.scheme) == value) {
                        m_url.port.reset();
                    } else {
                        m_url.port = value;
                    }
                }
                m_state = state::path_start;
                --m_pointer;
                return true;
            }

            case state::file:
                set_scheme("file");
                m_url.host = std::string();
                if (ch == U'/' || ch == U'\\') {
                    m_state = state::file_slash;
                } else if (m_base && m_base->scheme == "file") {
                    m_url.host = copy(m_base->host);
                    m_url.path = m_base->path;
                    m_url.query = copy(m_base->query);
                    if (!start_query_or_fragment(ch) && ch != eof) {
                        m_url.query.reset();
                        if (!starts_with_windows_drive_letter(from_pointer())) {
                            shorten_path();
                        } else {
                            m_url.path.clear();
                        }
                        m_state = state::path;
                        --m_pointer;
                    }
                } else {
                    m_state = state::path;
                    --m_pointer;
                }
                return true;

            case state::file_slash:
                if (ch == U'/' || ch == U'\\') {
                    m_state = state::file_host;
                } else {
                    if (m_base && m_base->scheme == "file") {
                        m_url.host = copy(m_base->host);
                        if (!starts_with_windows_drive_letter(from_pointer()) && m_base->has_path_segments() &&
                            is_normalized_windows_drive_letter(m_base->first_path_segment())) {
                            push_path_segment(m_base->first_path_segment());
                        }
                    }
                    m_state = state::path;
                    --m_pointer;
                }
                return true;

            case state::file_host: {
                const auto text = take_until(
                    [](char32_t x) { return x == U'/' || x == U'\\' || x == U'?' || x == U'#'; });
                --m_pointer;
                if (is_windows_drive_letter(text)) {
                    // The drive letter is the first path segment, not a host.
                    m_path_buffer = text;
                    m_state = state::path;
                } else if (text.empty()) {
                    m_url.host = std::string();
                    m_state = state::path_start;
                } else {
                    if (!set_host(text, !special())) return false;
                    if (m_url.host == "localhost") m_url.host = std::string();
                    m_state = state::path_start;
                }
                return true;
            }

            case state::path_start:
                // The path state follows in the same step, from the code point after a leading slash.
                if (special()) {
                    if (ch == U'/' || ch == U'\\') ++m_pointer;
                } else if (start_query_or_fragment(ch) || ch == eof) {
                    return true;
                } else if (ch == U'/') {
                    ++m_pointer;
                }
                m_state = state::path;
                [[fallthrough]];

            case state::path: {
                percent_encode_utf8_append(m_path_buffer, take_until([this](char32_t x) { return ends_segment(x); }),
                                           encode_set::path);
                const char32_t end = c();
                const bool slash = is_slash(end);
                if (is_double_dot_segment(m_path_buffer)) {
                    shorten_path();
                    if (!slash) push_path_segment({});
                } else if (is_single_dot_segment(m_path_buffer)) {
                    if (!slash) push_path_segment({});
                } else {
                    if (file() && m_url.path.empty() && is_windows_drive_letter(m_path_buffer)) {
                        m_path_buffer[1] = ':';
                    }
                    push_path_segment(m_path_buffer);
                }
                m_path_buffer.clear();
                start_query_or_fragment(end);
                return true;
            }

            case state::opaque_path: {
                const auto text = take_until([](char32_t x) { return x == U'?' || x == U'#'; });
                for (std::size_t start = 0;;) {
                    const auto space = text.find(' ', start);
                    percent_encode_utf8_append(m_url.opaque_path, text.substr(start, space - start), encode_set::c0_control);
                    if (space == std::string_view::npos) break;
                    // A space before "?" or "#" would be lost as trailing space when the URL is parsed again.
                    m_url.opaque_path += space + 1 == text.size() && c() != eof ? "%20" : " ";
                    start = space + 1;
                }
                start_query_or_fragment(c());
                return true;
            }

            case state::query: {
                const auto set = special() ? encode_set::special_query : encode_set::query;
                percent_encode_utf8_append(*m_url.query, take_until([](char32_t x) { return x == U'#'; }), set);
                if (c() == U'#') start_fragment();
                return true;
            }

            case state::fragment:
                percent_encode_utf8_append(*m_url.fragment, take_until([](char32_t) { return false; }),
                                           encode_set::fragment);
                return true;
        }
        return true;
    }

    std::string_view m_input;    // well-formed UTF-8
    const base_record* m_base;
    record m_url;
    state m_state = state::scheme_start;
    std::int64_t m_pointer = 0;
    std::string m_buffer;        // userinfo text
    std::string m_path_buffer;   // the path segment being read, already percent-encoded
    std::string m_failure;
    bool m_special = false;
    std::uint8_t m_segment_end_bit = ends_any_segment;
    bool m_file = false;
    bool m_at_sign_seen = false;
    bool m_inside_brackets = false;
    bool m_password_token_seen = false;
};

}  // namespace

result<record> parse_record(std::string_view input, const base_record* base) {
    std::string storage;
    return parser(preprocess(input, storage), base).run();
}

}  // namespace fw::url_detail
