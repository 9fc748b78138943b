/*
 * Splits a constructor string into the uncanonicalised components of a url_pattern_init by running
 * a state machine over its tokens. run moves one token at a time, and step decides from the state
 * and token whether the current component ends. change_state then stores the text from
 * m_component_start up to the current token and opens the next component. rewind moves back to the
 * component's start so the same tokens are read again under another state; this is how a later ':'
 * or '@' changes how earlier text is classified. Tokens inside '{...}' groups never end a
 * component.
 */
#include "url/url_pattern_constructor_string.hpp"

#include <optional>
#include <string>
#include <vector>

#include "url/url_pattern_canonicalize.hpp"
#include "url/url_pattern_matcher.hpp"
#include "url/url_pattern_parts.hpp"
#include "url/url_pattern_tokens.hpp"

namespace fw::ipc_detail {
namespace {

// States follow the order components appear in a URL; init means no ':' has been seen yet, and
// done is entered only at the end token.
enum class state { init, protocol, authority, username, password, hostname, port, pathname, search, hash, done };

class constructor_string_parser {
public:
    // Only a view of the input is kept, and components are cut from it by token offsets, so the
    // input must outlive the parser.
    explicit constructor_string_parser(std::string_view input)
        : m_input(input), m_tokens(tokenize(input, tokenize_policy::lenient)) {}

    // m_increment is reset to 1 on every pass. change_state and rewind set it to 0 because they
    // have already placed m_index, so the token they land on is examined on the next pass rather
    // than skipped.
    url_pattern_init run() {
        while (m_index < m_tokens.size()) {
            m_increment = 1;
            if (m_tokens[m_index].type == token_type::end) {
                // Ending in init means no ':' was found, so there is no protocol. The parser
                // rewinds to the first token and lets it choose the component: "#x" gives hash
                // "x", "?q" gives search "q", and "/a" gives pathname "/a".
                if (m_state == state::init) {
                    rewind();
                    if (is_hash_prefix())
                        change_state(state::hash, 1);
                    else if (is_search_prefix())
                        change_state(state::search, 1);
                    else
                        change_state(state::pathname, 0);
                    m_index += m_increment;
                    continue;
                }
                if (m_state == state::authority) {
                    rewind_and_set_state(state::hostname);
                    m_index += m_increment;
                    continue;
                }
                // In any other state the end token closes the last component; a move to done fills
                // in no defaults.
                change_state(state::done, 0);
                break;
            }
            // Inside a '{...}' group every token is skipped except the closing one, so a '/', '?'
            // or '#' there cannot end a component; the close token itself falls through to step.
            if (m_tokens[m_index].type == token_type::open) {
                ++m_group_depth;
                m_index += m_increment;
                continue;
            }
            if (m_group_depth > 0) {
                if (m_tokens[m_index].type == token_type::close) {
                    --m_group_depth;
                } else {
                    m_index += m_increment;
                    continue;
                }
            }
            step();
            m_index += m_increment;
        }
        // A pattern that names a hostname but no port gets an empty port.
        if (m_result.hostname && !m_result.port) m_result.port = "";
        return std::move(m_result);
    }

private:
    void step() {
        switch (m_state) {
            case state::init:
                // A ':' seen in init shows the text so far is a protocol; rewinding reads it again
                // in the protocol state so that change_state captures it from its start.
                if (is_non_special_pattern_char(m_index, ":")) rewind_and_set_state(state::protocol);
                break;
            case state::protocol:
                if (is_non_special_pattern_char(m_index, ":")) {
                    compute_protocol_matches_special_scheme();
                    state next = state::pathname;
                    int skip = 1;
                    if (next_is_authority_slashes()) {
                        next = state::authority;
                        skip = 3;
                    } else if (m_protocol_matches_special_scheme) {
                        next = state::authority;
                    }
                    change_state(next, skip);
                }
                break;
            case state::authority:
                // An '@' anywhere in the authority means it begins with credentials, so the
                // authority is read again from its start as a username. Otherwise the first '/',
                // '?' or '#' shows it held only a hostname.
                if (is_non_special_pattern_char(m_index, "@"))
                    rewind_and_set_state(state::username);
                else if (is_pathname_start() || is_search_prefix() || is_hash_prefix())
                    rewind_and_set_state(state::hostname);
                break;
            case state::username:
                if (is_non_special_pattern_char(m_index, ":"))
                    change_state(state::password, 1);
                else if (is_non_special_pattern_char(m_index, "@"))
                    change_state(state::hostname, 1);
                break;
            case state::password:
                if (is_non_special_pattern_char(m_index, "@")) change_state(state::hostname, 1);
                break;
            case state::hostname:
                // The bracket depth stops the colons of an IPv6 literal such as "[::1]" from
                // starting the port. A '/' starts the pathname with a skip of 0, so the slash
                // stays in the pathname.
                if (is_non_special_pattern_char(m_index, "["))
                    ++m_ipv6_bracket_depth;
                else if (is_non_special_pattern_char(m_index, "]"))
                    --m_ipv6_bracket_depth;
                else if (is_non_special_pattern_char(m_index, ":") && m_ipv6_bracket_depth == 0)
                    change_state(state::port, 1);
                else if (is_pathname_start())
                    change_state(state::pathname, 0);
                else if (is_search_prefix())
                    change_state(state::search, 1);
                else if (is_hash_prefix())
                    change_state(state::hash, 1);
                break;
            case state::port:
                // Leaving the port keeps the same separators as the hostname: '/' is kept with a
                // skip of 0, while '?' and '#' are consumed with a skip of 1.
                if (is_pathname_start())
                    change_state(state::pathname, 0);
                else if (is_search_prefix())
                    change_state(state::search, 1);
                else if (is_hash_prefix())
                    change_state(state::hash, 1);
                break;
            case state::pathname:
                if (is_search_prefix())
                    change_state(state::search, 1);
                else if (is_hash_prefix())
                    change_state(state::hash, 1);
                break;
            case state::search:
                if (is_hash_prefix()) change_state(state::hash, 1);
                break;
            case state::hash:
            case state::done: break;
        }
    }

    // init, authority and done hold no text, so change_state stores nothing when leaving them.
    std::optional<std::string>* component(state s) {
        switch (s) {
            case state::protocol: return &m_result.protocol;
            case state::username: return &m_result.username;
            case state::password: return &m_result.password;
            case state::hostname: return &m_result.hostname;
            case state::port: return &m_result.port;
            case state::pathname: return &m_result.pathname;
            case state::search: return &m_result.search;
            case state::hash: return &m_result.hash;
            default: return nullptr;
        }
    }

    static bool one_of(state s, std::initializer_list<state> states) {
        for (state candidate : states)
            if (s == candidate) return true;
        return false;
    }

    void change_state(state next, int skip) {
        // The finished component spans from m_component_start up to, but not including, the
        // current token.
        if (auto* slot = component(m_state)) *slot = make_component_string();
        if (m_state != state::init && next != state::done) {
            using enum state;
            if (one_of(m_state, {protocol, authority, username, password}) &&
                one_of(next, {port, pathname, search, hash}) && !m_result.hostname)
                m_result.hostname = "";
            if (one_of(m_state, {protocol, authority, username, password, hostname, port}) &&
                one_of(next, {search, hash}) && !m_result.pathname)
                m_result.pathname = m_protocol_matches_special_scheme ? "/" : "";
            if (one_of(m_state, {protocol, authority, username, password, hostname, port, pathname}) && next == hash &&
                !m_result.search)
                m_result.search = "";
        }
        m_state = next;
        // The next component begins after the skipped separator tokens, and m_increment 0 stops
        // run from stepping past its first token.
        m_index += static_cast<std::size_t>(skip);
        m_component_start = m_index;
        m_increment = 0;
    }

    void rewind() {
        m_index = m_component_start;
        m_increment = 0;
    }
    void rewind_and_set_state(state s) {
        rewind();
        m_state = s;
    }

    // An index past the end falls back to the last token, so lookahead such as
    // next_is_authority_slashes stays in range.
    const token& safe_token(std::size_t index) const {
        return index < m_tokens.size() ? m_tokens[index] : m_tokens.back();
    }

    // Both type and text must match, so a token with the same text but another type, such as a '?'
    // modifier, does not count as a separator.
    bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
        const token& t = safe_token(index);
        if (t.value != value) return false;
        return t.type == token_type::character || t.type == token_type::escaped_character ||
               t.type == token_type::invalid_character;
    }

    bool next_is_authority_slashes() const {
        return is_non_special_pattern_char(m_index + 1, "/") && is_non_special_pattern_char(m_index + 2, "/");
    }
    bool is_pathname_start() const { return is_non_special_pattern_char(m_index, "/"); }
    bool is_hash_prefix() const { return is_non_special_pattern_char(m_index, "#"); }
    // A '?' that is not a plain character still starts the search, unless it follows a name,
    // regexp, group close or '*', where it acts as the optional modifier. In "/:id?" it makes :id
    // optional, while "/a?b" splits into pathname "/a" and search "b".
    bool is_search_prefix() const {
        if (is_non_special_pattern_char(m_index, "?")) return true;
        if (m_tokens[m_index].value != "?") return false;
        if (m_index == 0) return true;
        const token& previous = safe_token(m_index - 1);
        return !(previous.type == token_type::name || previous.type == token_type::regexp ||
                 previous.type == token_type::close || previous.type == token_type::asterisk);
    }

    // Token index fields are offsets into m_input, so the text is cut from the original string
    // with its escapes intact.
    std::string make_component_string() const {
        const std::size_t start = safe_token(m_component_start).index;
        const std::size_t end = m_tokens[m_index].index;
        return std::string(m_input.substr(start, end - start));
    }

    // The protocol text is parsed as a pattern so that wildcards count: "*" or "http*" matches a
    // special scheme and sends a remainder without slashes to the authority. Regexp groups are
    // rejected with pattern_error.
    void compute_protocol_matches_special_scheme() {
        const std::string protocol = make_component_string();
        const auto parts = parse_pattern_string(protocol, default_part_options, canonicalize_protocol);
        for (const part& p : parts)
            if (p.type == part_type::regexp) throw pattern_error("regular expression groups are not supported");
        const component_matcher matcher(parts, default_part_options);
        for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"})
            if (matcher.test(scheme)) {
                m_protocol_matches_special_scheme = true;
                return;
            }
    }

    std::string_view m_input;
    std::vector<token> m_tokens;
    url_pattern_init m_result;
    // The token index where the current component starts; rewind returns here.
    std::size_t m_component_start = 0;
    std::size_t m_index = 0;
    std::size_t m_increment = 1;
    int m_group_depth = 0;
    int m_ipv6_bracket_depth = 0;
    bool m_protocol_matches_special_scheme = false;
    state m_state = state::init;
};

}  // namespace

// Each call builds a fresh parser, so no state carries over between strings.
url_pattern_init parse_constructor_string(std::string_view input) { return constructor_string_parser(input).run(); }

}  // namespace fw::ipc_detail
