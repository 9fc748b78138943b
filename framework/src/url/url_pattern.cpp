/*
 * Compiles URL patterns into one matcher per URL component, then matches URLs, URL strings or
 * component records against them. Compiling turns a constructor string or an init record into an
 * init where every component is set, filling gaps from the base URL and then with "*". Each
 * component is then parsed into parts, from which both its normalised pattern string and its
 * matcher are built, and the results sit behind a shared pointer to const data. Matching splits
 * the input into the same eight component strings and tests them in a fixed order, protocol first;
 * exec also gathers the named groups. Pattern errors travel as pattern_error exceptions and become
 * failed results or nullopt at the public functions.
 */
#include "fw/url_pattern.hpp"

#include <array>

#include "fw/unicode.hpp"
#include "url/url_pattern_canonicalize.hpp"
#include "url/url_pattern_constructor_string.hpp"
#include "url/url_pattern_matcher.hpp"
#include "url/url_pattern_parts.hpp"
#include "url/url_pattern_tokens.hpp"

namespace fw {

using namespace ipc_detail;

namespace {

// Pairs the normalised pattern text, which the accessors return, with the matcher built from the
// same parts.
struct component {
    std::string pattern_string;
    component_matcher matcher;
};

component compile_component(std::string_view input, const encoding_callback& encode, const part_options& options) {
    // Regexp parts are refused only after the whole component has parsed, and the message quotes
    // the group's text.
    const std::vector<part> parts = parse_pattern_string(input, options, encode);
    for (const part& p : parts)
        if (p.type == part_type::regexp)
            throw pattern_error("regular expression groups are not supported: \"(" + p.value + ")\"");
    return component{generate_pattern_string(parts, options), component_matcher(parts, options)};
}

bool matches_special_scheme(const component& protocol) {
    // This asks the compiled protocol matcher rather than the pattern text, so a pattern such as
    // "http{s}?" or "*" also counts as special.
    for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"})
        if (protocol.matcher.test(scheme)) return true;
    return false;
}

bool hostname_is_ipv6(std::string_view input) {
    if (input.size() < 2) return false;
    // An opening bracket is recognised as written, escaped as "\[", or at the start of a group as
    // "{[".
    return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

enum class init_type { pattern, url };

// A component of the base URL: as it is for a URL, escaped as pattern text for a pattern.
std::string from_base(std::string_view value, init_type type) {
    // For a pattern, base text is escaped so that characters with a meaning in pattern syntax
    // match literally.
    return type == init_type::pattern ? escape_pattern_string(value) : std::string(value);
}

std::string without_prefix(std::string_view value, char prefix) {
    if (!value.empty() && value.front() == prefix) value.remove_prefix(1);
    return std::string(value);
}

bool is_absolute_pathname(std::string_view input, init_type type) {
    if (input.empty()) return false;
    // URL input counts only a plain "/" as a leading slash; pattern text may also write it escaped
    // or inside a group, as "\/" or "{/".
    if (input[0] == '/') return true;
    if (type == init_type::url || input.size() < 2) return false;
    return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// Fills in what `init` leaves out from its base URL, and canonicalises every component of a URL.
url_pattern_init process_init(const url_pattern_init& init, init_type type, const url_pattern_init& initial) {
    // Starts from the given defaults: empty strings for URL input, nothing at all for a pattern,
    // so components a pattern leaves unset become wildcards later.
    url_pattern_init result = initial;
    result.base_url.reset();
    std::optional<url> base;
    if (init.base_url) {
        auto parsed = url::parse(*init.base_url);
        if (!parsed) throw pattern_error("invalid base URL \"" + *init.base_url + "\"");
        base = std::move(*parsed);
        const url& b = *base;
        // A component is inherited only when no component before it in URL order is given: an init
        // with just a pathname keeps the base protocol, hostname and port, but not the base search
        // or hash.
        if (!init.protocol) result.protocol = from_base(b.scheme(), type);
        // Credentials come from the base only for URL input; a pattern leaves them unset, so they
        // turn into "*".
        if (type != init_type::pattern && !init.protocol && !init.hostname && !init.port && !init.username)
            result.username = from_base(b.username(), type);
        if (type != init_type::pattern && !init.protocol && !init.hostname && !init.port && !init.username &&
            !init.password)
            result.password = from_base(b.password(), type);
        if (!init.protocol && !init.hostname) result.hostname = from_base(b.serialized_host().value_or(""), type);
        if (!init.protocol && !init.hostname && !init.port) result.port = b.port();
        if (!init.protocol && !init.hostname && !init.port && !init.pathname)
            result.pathname = from_base(b.pathname(), type);
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search)
            result.search = from_base(without_prefix(b.search(), '?'), type);
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash)
            result.hash = from_base(without_prefix(b.hash(), '#'), type);
    }
    const bool is_url = type == init_type::url;
    if (init.protocol) {
        std::string stripped = *init.protocol;
        // A trailing ":" is dropped, so "https:" and "https" give the same protocol.
        if (!stripped.empty() && stripped.back() == ':') stripped.pop_back();
        result.protocol = is_url ? canonicalize_protocol(stripped) : stripped;
    }
    if (init.username) result.username = is_url ? canonicalize_username(*init.username) : *init.username;
    if (init.password) result.password = is_url ? canonicalize_password(*init.password) : *init.password;
    if (init.hostname) result.hostname = is_url ? canonicalize_hostname(*init.hostname) : *init.hostname;
    // The port is canonicalised against the final protocol, whether given or inherited, so "443"
    // together with https becomes empty.
    const std::string protocol = result.protocol.value_or("");
    if (init.port) result.port = is_url ? canonicalize_port(*init.port, protocol) : *init.port;
    if (init.pathname) {
        std::string pathname = *init.pathname;
        // A relative path is resolved against the base directory: base "/a/b" and "c" give "/a/c".
        // A base path with no "/" leaves the path as given.
        if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
            const std::string base_path = from_base(base->pathname(), type);
            const std::size_t slash = base_path.rfind('/');
            if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
        }
        // With no protocol at all, the path is treated as the path of a special scheme.
        if (is_url)
            pathname = (is_special_scheme(protocol) || protocol.empty()) ? canonicalize_pathname(pathname)
                                                                         : canonicalize_opaque_pathname(pathname);
        result.pathname = std::move(pathname);
    }
    if (init.search) {
        // A leading "?" or "#" is syntax rather than value, and it is removed before
        // canonicalising.
        std::string stripped = without_prefix(*init.search, '?');
        result.search = is_url ? canonicalize_search(stripped) : stripped;
    }
    if (init.hash) {
        std::string stripped = without_prefix(*init.hash, '#');
        result.hash = is_url ? canonicalize_hash(stripped) : stripped;
    }
    return result;
}

void require_utf8(std::string_view text) {
    if (!unicode::is_valid_utf8(text)) throw pattern_error("pattern text is not valid UTF-8");
}

void require_utf8(const url_pattern_init& init) {
    // Every text field, the base URL included, is checked before anything parses it.
    for (const auto* value : {&init.protocol, &init.username, &init.password, &init.hostname, &init.port,
                              &init.pathname, &init.search, &init.hash, &init.base_url})
        if (*value) require_utf8(**value);
}

}  // namespace

// The compiled form that create returns; it is held through a shared pointer to const and is never
// changed after it is built.
struct url_pattern::compiled {
    component protocol;
    component username;
    component password;
    component hostname;
    component port;
    component pathname;
    component search;
    component hash;
};

namespace {

std::shared_ptr<const url_pattern::compiled> create(const url_pattern_init& init, const url_pattern_options& options) {
    // Processing as a pattern leaves the components uncanonicalised; the canonicalising functions
    // are handed to the part parser as callbacks instead.
    require_utf8(init);
    url_pattern_init processed = process_init(init, init_type::pattern, {});
    // With wildcard_empty_tail, a missing or empty search, hash or path, or a path of just "/",
    // becomes a wildcard that matches any value.
    if (options.wildcard_empty_tail) {
        if (!processed.search || processed.search->empty()) processed.search = "*";
        if (!processed.hash || processed.hash->empty()) processed.hash = "*";
        if (!processed.pathname || processed.pathname->empty() || *processed.pathname == "/") processed.pathname = "*";
    }
    // Any component still unset after the base has been applied becomes a full wildcard.
    for (auto* value : {&processed.protocol, &processed.username, &processed.password, &processed.hostname,
                        &processed.port, &processed.pathname, &processed.search, &processed.hash})
        if (!*value) *value = "*";
    // Every component is set by now. A port written as the scheme's default port compiles as the
    // empty port, the same way canonicalize_port drops a default port from input.
    if (is_special_scheme(*processed.protocol) && *processed.port == default_port(*processed.protocol))
        processed.port = "";

    // Case-insensitive matching applies only to pathname, search and hash; protocol, credentials,
    // hostname and port always use the defaults.
    part_options tail_options = default_part_options;
    tail_options.ignore_case = options.ignore_case;
    // Protocol is compiled first, because both the pathname options and the pathname canonicaliser
    // depend on whether its matcher accepts a special scheme.
    component protocol = compile_component(*processed.protocol, canonicalize_protocol, default_part_options);
    const bool special = matches_special_scheme(protocol);
    part_options path_options = special ? pathname_part_options : default_part_options;
    path_options.ignore_case = options.ignore_case;
    // The IPv6 canonicaliser accepts only hex digits, brackets and colons, which the ordinary
    // hostname canonicaliser would refuse at the first ":" outside brackets.
    const auto hostname_encoding =
        hostname_is_ipv6(*processed.hostname) ? canonicalize_ipv6_hostname : canonicalize_hostname;
    // The wrapper makes the part parser call canonicalize_port with no protocol, which keeps a
    // default port as its digits.
    const auto port_encoding = [](std::string_view value) { return canonicalize_port(value); };
    return std::make_shared<const url_pattern::compiled>(url_pattern::compiled{
        std::move(protocol),
        compile_component(*processed.username, canonicalize_username, default_part_options),
        compile_component(*processed.password, canonicalize_password, default_part_options),
        compile_component(*processed.hostname, hostname_encoding, hostname_part_options),
        compile_component(*processed.port, port_encoding, default_part_options),
        compile_component(*processed.pathname, special ? canonicalize_pathname : canonicalize_opaque_pathname,
                          path_options),
        compile_component(*processed.search, canonicalize_search, tail_options),
        compile_component(*processed.hash, canonicalize_hash, tail_options),
    });
}

struct component_values {
    std::string protocol, username, password, hostname, port, pathname, search, hash;
};

// Search and hash lose their leading "?" or "#", matching the way process_init strips them from
// init input; a URL with no host gives an empty hostname.
component_values values_of(const url& u) {
    return component_values{std::string(u.scheme()),
                            u.username(),
                            u.password(),
                            u.serialized_host().value_or(""),
                            u.port(),
                            u.pathname(),
                            without_prefix(u.search(), '?'),
                            without_prefix(u.hash(), '#')};
}

std::optional<url_pattern_component_result> match_component(const component& c, const std::string& input) {
    auto groups = c.matcher.exec(input);
    if (!groups) return std::nullopt;
    url_pattern_component_result result{input, {}};
    const auto& names = c.matcher.group_names();
    // Group values are paired with names by position, in the order that group_names lists them.
    for (std::size_t i = 0; i < names.size(); ++i) result.groups.emplace_back(names[i], std::move((*groups)[i]));
    return result;
}

std::optional<url_pattern_result> match(const url_pattern::compiled& p, const component_values& v) {
    // Components are tried in URL order, and the first failure ends the match before any later
    // matcher runs.
    auto protocol = match_component(p.protocol, v.protocol);
    if (!protocol) return std::nullopt;
    auto username = match_component(p.username, v.username);
    if (!username) return std::nullopt;
    auto password = match_component(p.password, v.password);
    if (!password) return std::nullopt;
    auto hostname = match_component(p.hostname, v.hostname);
    if (!hostname) return std::nullopt;
    auto port = match_component(p.port, v.port);
    if (!port) return std::nullopt;
    auto pathname = match_component(p.pathname, v.pathname);
    if (!pathname) return std::nullopt;
    auto search = match_component(p.search, v.search);
    if (!search) return std::nullopt;
    auto hash = match_component(p.hash, v.hash);
    if (!hash) return std::nullopt;
    return url_pattern_result{std::move(*protocol), std::move(*username), std::move(*password), std::move(*hostname),
                              std::move(*port),     std::move(*pathname), std::move(*search),   std::move(*hash)};
}

bool matches(const url_pattern::compiled& p, const component_values& v) {
    // Performs the same test without collecting groups, for test(); the && chain stops at the
    // first mismatch.
    return p.protocol.matcher.test(v.protocol) && p.username.matcher.test(v.username) &&
           p.password.matcher.test(v.password) && p.hostname.matcher.test(v.hostname) && p.port.matcher.test(v.port) &&
           p.pathname.matcher.test(v.pathname) && p.search.matcher.test(v.search) && p.hash.matcher.test(v.hash);
}

template <typename F>
result<url_pattern> compile_guarded(F&& build) {
    // Turns a pattern_error thrown anywhere in parsing or compiling into a failed result that
    // carries its message; other exceptions pass through.
    try {
        return build();
    } catch (const pattern_error& e) {
        return fail(e.what());
    }
}

}  // namespace

result<url_pattern> url_pattern::compile(std::string_view pattern, const url_pattern_options& options) {
    return compile_guarded([&]() -> result<url_pattern> {
        require_utf8(pattern);
        url_pattern_init init = parse_constructor_string(pattern);
        if (!init.protocol)
            throw pattern_error("\"" + std::string(pattern) + "\" is relative and no base URL is given");
        return url_pattern(create(init, options));
    });
}

result<url_pattern> url_pattern::compile(std::string_view pattern, std::string_view base_url,
                                         const url_pattern_options& options) {
    return compile_guarded([&]() -> result<url_pattern> {
        require_utf8(pattern);
        url_pattern_init init = parse_constructor_string(pattern);
        // The base is applied in create, only to the components the string leaves out; a base that
        // does not parse throws there.
        init.base_url = std::string(base_url);
        return url_pattern(create(init, options));
    });
}

result<url_pattern> url_pattern::compile(const url_pattern_init& init, const url_pattern_options& options) {
    return compile_guarded([&]() -> result<url_pattern> { return url_pattern(create(init, options)); });
}

std::optional<url_pattern_result> url_pattern::exec(const url& input) const {
    return match(*m_compiled, values_of(input));
}

namespace {

// Any parse failure, of the base or of the input, becomes nullopt, so a URL that does not parse
// simply does not match.
std::optional<url> parse_input(std::string_view input, std::optional<std::string_view> base_url) {
    std::optional<url> base;
    if (base_url) {
        auto parsed = url::parse(*base_url);
        if (!parsed) return std::nullopt;
        base = std::move(*parsed);
    }
    auto parsed = url::parse(input, base ? &*base : nullptr);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

}  // namespace

std::optional<url_pattern_result> url_pattern::exec(std::string_view input,
                                                    std::optional<std::string_view> base_url) const {
    const auto parsed = parse_input(input, base_url);
    if (!parsed) return std::nullopt;
    return exec(*parsed);
}

std::optional<url_pattern_result> url_pattern::exec(const url_pattern_init& input) const {
    url_pattern_init processed;
    try {
        require_utf8(input);
        // Starting from empty strings leaves every component set, which the dereferences below
        // need; invalid UTF-8 or a refused component gives nullopt.
        processed = process_init(input, init_type::url, url_pattern_init{"", "", "", "", "", "", "", "", std::nullopt});
    } catch (const pattern_error&) {
        return std::nullopt;
    }
    return match(*m_compiled,
                 component_values{*processed.protocol, *processed.username, *processed.password, *processed.hostname,
                                  *processed.port, *processed.pathname, *processed.search, *processed.hash});
}

bool url_pattern::test(const url& input) const { return matches(*m_compiled, values_of(input)); }
bool url_pattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
    const auto parsed = parse_input(input, base_url);
    return parsed && test(*parsed);
}
// Reuses exec, so the group values are built and then discarded.
bool url_pattern::test(const url_pattern_init& input) const { return exec(input).has_value(); }

// Each accessor returns the component's normalised pattern text, as generate_pattern_string
// produced it.
const std::string& url_pattern::protocol() const { return m_compiled->protocol.pattern_string; }
const std::string& url_pattern::username() const { return m_compiled->username.pattern_string; }
const std::string& url_pattern::password() const { return m_compiled->password.pattern_string; }
const std::string& url_pattern::hostname() const { return m_compiled->hostname.pattern_string; }
const std::string& url_pattern::port() const { return m_compiled->port.pattern_string; }
const std::string& url_pattern::pathname() const { return m_compiled->pathname.pattern_string; }
const std::string& url_pattern::search() const { return m_compiled->search.pattern_string; }
const std::string& url_pattern::hash() const { return m_compiled->hash.pattern_string; }

}  // namespace fw
