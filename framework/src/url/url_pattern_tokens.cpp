/*
 * Splits pattern text into tokens by walking it one Unicode scalar at a time. m_index marks where
 * the current token starts, and m_next_index lies just past the code point last read. Each special
 * character becomes a one-character token, while a backslash, a colon and an open parenthesis read
 * ahead to take an escaped character, a name or a whole expression. Malformed text throws under
 * the strict policy and becomes an invalid_character token under the lenient one, after which
 * scanning resumes.
 */
#include "url/url_pattern_tokens.hpp"

#include "fw/unicode.hpp"

namespace fw::ipc_detail {
namespace {

class tokenizer {
public:
    tokenizer(std::string_view input, tokenize_policy policy) : m_input(input), m_policy(policy) {}

    std::vector<token> run() {
        while (m_index < m_input.size()) {
            seek_and_get(m_index);
            switch (m_code_point) {
                case U'*': add_default(token_type::asterisk); continue;
                case U'+':
                case U'?': add_default(token_type::other_modifier); continue;
                case U'\\': escaped(); continue;
                case U'{': add_default(token_type::open); continue;
                case U'}': add_default(token_type::close); continue;
                case U':': name(); continue;
                case U'(': regexp(); continue;
                default: add_default(token_type::character); continue;
            }
        }
        // The end token sits at the input length with an empty value.
        add(token_type::end, m_index, m_index, 0);
        return std::move(m_tokens);
    }

private:
    void get_next() { m_code_point = unicode::next_scalar(m_input, m_next_index); }
    void seek_and_get(std::size_t index) {
        m_next_index = index;
        get_next();
    }
    bool at_last_code_point() const { return m_next_index == m_input.size(); }

    // Every token records m_index as its offset. m_index then jumps to next_position, which may
    // lie past the value, as with an expression's closing parenthesis.
    void add(token_type type, std::size_t next_position, std::size_t value_position, std::size_t value_length) {
        m_tokens.push_back(token{type, m_index, std::string(m_input.substr(value_position, value_length))});
        m_index = next_position;
    }
    void add_with_length(token_type type, std::size_t next_position, std::size_t value_position) {
        add(type, next_position, value_position, next_position - value_position);
    }
    void add_default(token_type type) { add_with_length(type, m_next_index, m_index); }

    void error(std::size_t next_position, std::size_t value_position) {
        if (m_policy == tokenize_policy::strict)
            throw pattern_error("malformed pattern at offset " + std::to_string(m_index) + " of \"" +
                                std::string(m_input) + "\"");
        // In lenient mode the invalid token covers only the opening backslash, colon or
        // parenthesis, and scanning resumes right after it.
        add_with_length(token_type::invalid_character, next_position, value_position);
    }

    void escaped() {
        if (at_last_code_point()) {
            error(m_next_index, m_index);
            return;
        }
        // The token's value is the escaped code point alone, without the backslash.
        const std::size_t escaped_index = m_next_index;
        get_next();
        add_with_length(token_type::escaped_character, m_next_index, escaped_index);
    }

    void name() {
        const std::size_t name_start = m_next_index;
        std::size_t name_position = name_start;
        while (name_position < m_input.size()) {
            seek_and_get(name_position);
            // The first code point of a name follows stricter rules, so ":1a" yields no name and
            // is an error.
            if (!is_valid_name_code_point(m_code_point, name_position == name_start)) break;
            name_position = m_next_index;
        }
        if (name_position <= name_start) {
            error(name_start, m_index);
            return;
        }
        add_with_length(token_type::name, name_position, name_start);
    }

    void regexp() {
        int depth = 1;
        std::size_t position = m_next_index;
        const std::size_t start = position;
        while (position < m_input.size()) {
            seek_and_get(position);
            // Inside an expression, any non-ASCII code point is refused, as is "?" right after the
            // opening parenthesis.
            if (m_code_point >= 0x80 || (position == start && m_code_point == U'?')) {
                error(start, m_index);
                return;
            }
            if (m_code_point == U'\\') {
                if (at_last_code_point()) {
                    error(start, m_index);
                    return;
                }
                // The escaped code point is skipped, so an escaped parenthesis neither opens nor
                // closes a group.
                get_next();
                if (m_code_point >= 0x80) {
                    error(start, m_index);
                    return;
                }
                position = m_next_index;
                continue;
            }
            if (m_code_point == U')') {
                if (--depth == 0) {
                    position = m_next_index;
                    break;
                }
            } else if (m_code_point == U'(') {
                ++depth;
                if (at_last_code_point()) {
                    error(start, m_index);
                    return;
                }
                const std::size_t temporary = m_next_index;
                get_next();
                if (m_code_point != U'?') {
                    error(start, m_index);
                    return;
                }
                m_next_index = temporary;
            }
            position = m_next_index;
        }
        // The depth test comes first, so the length is computed only after a closing parenthesis.
        // An empty "()" has length 0 and is refused.
        if (depth != 0 || position - start - 1 == 0) {
            error(start, m_index);
            return;
        }
        // The value excludes both parentheses. For "(a+)", start is 1 and position is 4, so the
        // length is 4 - 1 - 1 = 2, giving "a+".
        add(token_type::regexp, position, start, position - start - 1);
    }

    std::string_view m_input;
    tokenize_policy m_policy;
    std::vector<token> m_tokens;
    std::size_t m_index = 0;
    std::size_t m_next_index = 0;
    char32_t m_code_point = 0;
};

}  // namespace

std::vector<token> tokenize(std::string_view input, tokenize_policy policy) { return tokenizer(input, policy).run(); }

// JavaScript's IdentifierStart and IdentifierPart, as group names use them.
bool is_valid_name_code_point(char32_t c, bool first) {
    // '$' is allowed anywhere. '_' and ID_Start characters may start a name, and the zero-width
    // joiner and non-joiner may appear only after the first character.
    if (c == U'$') return true;
    if (first) return c == U'_' || unicode::is_id_start(c);
    return c == 0x200C || c == 0x200D || unicode::is_id_continue(c);
}

}  // namespace fw::ipc_detail
