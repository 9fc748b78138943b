// Splitting pattern text into the tokens that the pattern and constructor-string parsers read.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fw::ipc_detail {

// A pattern that cannot be compiled; the public entry points turn it into an fw::error.
class pattern_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class token_type {
    open,
    close,
    regexp,
    name,
    character,
    escaped_character,
    other_modifier,
    asterisk,
    end,
    invalid_character
};

struct token {
    token_type type = token_type::invalid_character;
    std::size_t index = 0;  // byte offset of the token in the input
    std::string value;
};

// Strict tokenizing refuses malformed text; lenient tokenizing turns it into invalid_character tokens.
enum class tokenize_policy { strict, lenient };

// `input` must be valid UTF-8. The list always ends with an `end` token.
std::vector<token> tokenize(std::string_view input, tokenize_policy policy);

bool is_valid_name_code_point(char32_t c, bool first);

}  // namespace fw::ipc_detail
