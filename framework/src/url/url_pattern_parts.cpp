/*
 * Turns one component's pattern text into a list of parts, and writes such a list back as pattern
 * text. parse_pattern_string tokenizes strictly. pattern_parser then walks the tokens once,
 * gathering adjacent literal characters into pending fixed text that is encoded and emitted only
 * when a group or the end interrupts it. Each group gets a type from its expression, a name (its
 * own, or the next number counting from 0) and an encoded prefix and suffix.
 * generate_pattern_string goes the other way, adding braces, escapes and explicit expressions
 * wherever the short syntax would be read back differently.
 */
#include "url/url_pattern_parts.hpp"

#include <algorithm>

#include "fw/unicode.hpp"
#include "url/url_pattern_tokens.hpp"

namespace fw::ipc_detail {
namespace {

// A backslash before each character of `special`.
std::string escaped(std::string_view input, std::string_view special) {
    std::string result;
    for (char c : input) {
        if (special.find(c) != std::string_view::npos) result += '\\';
        result += c;
    }
    return result;
}

// Escapes every character with meaning in a regular expression, so a delimiter can sit inside a
// character class: '/' gets a backslash before it.
std::string escape_regexp_string(std::string_view input) { return escaped(input, ".+*?^${}()[]|/\\"); }

std::string_view modifier_text(part_modifier modifier) {
    switch (modifier) {
        case part_modifier::zero_or_more: return "*";
        case part_modifier::optional: return "?";
        case part_modifier::one_or_more: return "+";
        case part_modifier::none: break;
    }
    return "";
}

char32_t first_code_point(std::string_view text) {
    std::size_t pos = 0;
    return unicode::next_scalar(text, pos);
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

class pattern_parser {
public:
    // Tokenizing is strict, so malformed text throws pattern_error before any part is built.
    // Options and encoder are held by reference and must outlive the parser.
    pattern_parser(std::string_view input, const part_options& options, const encoding_callback& encode)
        : m_tokens(tokenize(input, tokenize_policy::strict)),
          m_options(options),
          m_encode(encode),
          m_segment_wildcard(segment_wildcard_regexp(options)) {}

    // Each pass consumes one construct: a name or expression with at most one preceding character
    // as its prefix, a single literal, a braced group, or the end token. Anything else, such as a
    // stray close brace or modifier, fails the end check and throws.
    std::vector<part> run() {
        while (m_index < m_tokens.size()) {
            const token* char_token = try_consume(token_type::character);
            const token* name_token = try_consume(token_type::name);
            const token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
            if (name_token || regexp_or_wildcard) {
                std::string prefix = char_token ? char_token->value : std::string();
                // Only the option's prefix character stays a group prefix, and any other character
                // becomes literal text. With pathname options, "/:id" gives a group with prefix
                // "/", while "a:id" puts "a" into the fixed text before the group.
                if (!prefix.empty() && !(m_options.prefix && prefix == std::string(1, *m_options.prefix))) {
                    m_pending_fixed += prefix;
                    prefix.clear();
                }
                flush_pending_fixed();
                const token* modifier = try_consume_modifier();
                add_part(prefix, name_token, regexp_or_wildcard, "", modifier);
                continue;
            }
            // A character token that no group followed joins the pending literal text.
            const token* fixed = char_token ? char_token : try_consume(token_type::escaped_character);
            if (fixed) {
                m_pending_fixed += fixed->value;
                continue;
            }
            // Inside braces, prefix and suffix are any run of characters and escapes, and the
            // closing brace is required.
            if (try_consume(token_type::open)) {
                std::string prefix = consume_text();
                name_token = try_consume(token_type::name);
                regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
                std::string suffix = consume_text();
                consume_required(token_type::close);
                const token* modifier = try_consume_modifier();
                add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier);
                continue;
            }
            // Any other token must be the end. The end token is always last, so consuming it ends
            // the loop.
            flush_pending_fixed();
            consume_required(token_type::end);
        }
        return std::move(m_parts);
    }

private:
    const token* try_consume(token_type type) {
        if (m_index >= m_tokens.size() || m_tokens[m_index].type != type) return nullptr;
        return &m_tokens[m_index++];
    }
    const token* try_consume_modifier() {
        if (const token* t = try_consume(token_type::other_modifier)) return t;
        return try_consume(token_type::asterisk);
    }
    // An asterisk is a full wildcard only when no name precedes it; after ":name" it is left for
    // try_consume_modifier, so ":name*" means zero or more.
    const token* try_consume_regexp_or_wildcard(const token* name_token) {
        const token* t = try_consume(token_type::regexp);
        if (!name_token && !t) t = try_consume(token_type::asterisk);
        return t;
    }
    void consume_required(token_type type) {
        if (!try_consume(type)) {
            // Past the last token, the reported offset falls back to 0.
            const std::size_t at = m_index < m_tokens.size() ? m_tokens[m_index].index : 0;
            throw pattern_error("unexpected character at offset " + std::to_string(at));
        }
    }
    std::string consume_text() {
        std::string result;
        for (;;) {
            const token* t = try_consume(token_type::character);
            if (!t) t = try_consume(token_type::escaped_character);
            if (!t) break;
            result += t->value;
        }
        return result;
    }

    // Merges all pending text into one fixed part without a modifier; the encoder may reject it by
    // throwing.
    void flush_pending_fixed() {
        if (m_pending_fixed.empty()) return;
        std::string encoded = m_encode(m_pending_fixed);
        m_pending_fixed.clear();
        m_parts.push_back(part{part_type::fixed_text, std::move(encoded), part_modifier::none, {}, {}, {}});
    }

    void add_part(const std::string& prefix, const token* name_token, const token* regexp_or_wildcard,
                  const std::string& suffix, const token* modifier_token) {
        part_modifier modifier = part_modifier::none;
        if (modifier_token) {
            if (modifier_token->value == "?")
                modifier = part_modifier::optional;
            else if (modifier_token->value == "*")
                modifier = part_modifier::zero_or_more;
            else if (modifier_token->value == "+")
                modifier = part_modifier::one_or_more;
        }
        // A brace group with only text and no modifier, as in "{abc}", is plain literal text and
        // merges with its neighbours.
        if (!name_token && !regexp_or_wildcard && modifier == part_modifier::none) {
            m_pending_fixed += prefix;
            return;
        }
        flush_pending_fixed();
        // Text with a modifier, as in "{abc}?", becomes its own fixed part, while an empty "{}?"
        // produces nothing.
        if (!name_token && !regexp_or_wildcard) {
            if (prefix.empty()) return;
            m_parts.push_back(part{part_type::fixed_text, m_encode(prefix), modifier, {}, {}, {}});
            return;
        }

        std::string regexp_value;
        if (!regexp_or_wildcard)
            regexp_value = m_segment_wildcard;
        else if (regexp_or_wildcard->type == token_type::asterisk)
            regexp_value = full_wildcard_regexp;
        else
            regexp_value = regexp_or_wildcard->value;

        // An explicit expression equal to a wildcard's is stored as that wildcard, so spelling it
        // out in parentheses yields the same part as the short form.
        part_type type = part_type::regexp;
        if (regexp_value == m_segment_wildcard) {
            type = part_type::segment_wildcard;
            regexp_value.clear();
        } else if (regexp_value == full_wildcard_regexp) {
            type = part_type::full_wildcard;
            regexp_value.clear();
        }

        // Unnamed groups are numbered 0, 1, 2 in order of appearance; named groups do not advance
        // the counter.
        std::string name;
        if (name_token)
            name = name_token->value;
        else
            name = std::to_string(m_next_numeric_name++);
        if (std::any_of(m_parts.begin(), m_parts.end(), [&](const part& p) { return p.name == name; }))
            throw pattern_error("group name \"" + name + "\" used twice");

        m_parts.push_back(
            part{type, std::move(regexp_value), modifier, std::move(name), m_encode(prefix), m_encode(suffix)});
    }

    std::vector<token> m_tokens;
    const part_options& m_options;
    const encoding_callback& m_encode;
    std::string m_segment_wildcard;
    std::vector<part> m_parts;
    std::string m_pending_fixed;
    std::size_t m_index = 0;
    unsigned m_next_numeric_name = 0;
};

}  // namespace

std::vector<part> parse_pattern_string(std::string_view input, const part_options& options,
                                       const encoding_callback& encode) {
    return pattern_parser(input, options, encode).run();
}

// Matches one or more characters other than the delimiter, lazily. With hostname options the '.'
// is escaped inside the class.
std::string segment_wildcard_regexp(const part_options& options) {
    std::string result = "[^";
    if (options.delimiter) result += escape_regexp_string(std::string(1, *options.delimiter));
    result += "]+?";
    return result;
}

std::string escape_pattern_string(std::string_view input) { return escaped(input, "+*?:{}()\\"); }

std::string generate_pattern_string(const std::vector<part>& parts, const part_options& options) {
    std::string result;
    // True only for text that is exactly the prefix character, the one prefix the parser attaches
    // to a group written without braces.
    const auto is_prefix_code_point = [&](std::string_view text) {
        return options.prefix && text.size() == 1 && text[0] == *options.prefix;
    };
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const part& p = parts[index];
        const part* previous = index > 0 ? &parts[index - 1] : nullptr;
        const part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;

        // A modifier after bare text cannot be parsed, so the text is wrapped as "{abc}?".
        if (p.type == part_type::fixed_text) {
            if (p.modifier == part_modifier::none) {
                result += escape_pattern_string(p.value);
                continue;
            }
            result += '{';
            result += escape_pattern_string(p.value);
            result += '}';
            result += modifier_text(p.modifier);
            continue;
        }

        // Names from the parser's counter start with a digit, which a name token cannot, and are
        // not written back.
        const bool custom_name = !is_ascii_digit(p.name[0]);
        // Braces are needed for any suffix, and for any prefix other than the option's prefix
        // character.
        bool needs_grouping = !p.suffix.empty() || (!p.prefix.empty() && !is_prefix_code_point(p.prefix));
        // A bare ":id" would swallow what follows. Fixed text starting with a name character would
        // lengthen the name, and an unnamed group would be read as its expression or modifier. So
        // ":id" followed by "abc" is written "{:id}abc".
        if (!needs_grouping && custom_name && p.type == part_type::segment_wildcard &&
            p.modifier == part_modifier::none && next && next->prefix.empty() && next->suffix.empty()) {
            if (next->type == part_type::fixed_text)
                needs_grouping = !next->value.empty() && is_valid_name_code_point(first_code_point(next->value), false);
            else
                needs_grouping = is_ascii_digit(next->name[0]);
        }
        // A prefix-less group after text ending in the prefix character, as parsed from "/{:id}",
        // would otherwise be written "/:id" and read back with "/" as its prefix.
        if (!needs_grouping && p.prefix.empty() && previous && previous->type == part_type::fixed_text &&
            !previous->value.empty() && options.prefix && previous->value.back() == *options.prefix)
            needs_grouping = true;

        if (needs_grouping) result += '{';
        result += escape_pattern_string(p.prefix);
        if (custom_name) {
            result += ':';
            result += p.name;
        }
        if (p.type == part_type::regexp) {
            result += '(';
            result += p.value;
            result += ')';
        } else if (p.type == part_type::segment_wildcard && !custom_name) {
            result += '(';
            result += segment_wildcard_regexp(options);
            result += ')';
        } else if (p.type == part_type::full_wildcard) {
            // An unnamed "*" right after a group without modifier or braces would be read as that
            // group's modifier, so "(.*)" is written instead. Named full wildcards always use the
            // expression.
            if (!custom_name && (!previous || previous->type == part_type::fixed_text ||
                                 previous->modifier != part_modifier::none || needs_grouping || !p.prefix.empty()))
                result += '*';
            else {
                result += '(';
                result += full_wildcard_regexp;
                result += ')';
            }
        }
        // A suffix starting with a name character would extend the name, so that character is
        // escaped: name "id" with suffix "x" is written ":id" followed by a backslash and "x".
        if (p.type == part_type::segment_wildcard && custom_name && !p.suffix.empty() &&
            is_valid_name_code_point(first_code_point(p.suffix), false))
            result += '\\';
        result += escape_pattern_string(p.suffix);
        if (needs_grouping) result += '}';
        result += modifier_text(p.modifier);
    }
    return result;
}

}  // namespace fw::ipc_detail
