#include "url/idna.hpp"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <memory>

#include "fw/unicode.hpp"
#include "url/code_points.hpp"

namespace fw::url_detail {

namespace {

struct idn2_deleter {
    void operator()(char* p) const { idn2_free(p); }
};
using idn2_string = std::unique_ptr<char, idn2_deleter>;

// Every host is checked byte by byte: a table answers for ASCII.
const std::array<bool, 128> forbidden_domain_ascii = [] {
    std::array<bool, 128> table{};
    for (char32_t c = 0; c < 128; ++c) table[c] = is_forbidden_domain_code_point(c);
    return table;
}();

bool has_forbidden_domain_byte(std::string_view bytes) {
    return std::ranges::any_of(bytes, [](char b) {
        const auto byte = static_cast<unsigned char>(b);
        return byte < 0x80 && forbidden_domain_ascii[byte];
    });
}

// The four code points that transitional and non-transitional processing treat differently.
bool has_deviation_character(std::string_view domain) {
    for (char32_t c : unicode::decode_utf8(domain)) {
        if (c == 0x00DF || c == 0x03C2 || c == 0x200C || c == 0x200D) return true;
    }
    return false;
}

struct idn2_outcome {
    int rc = IDN2_OK;
    std::string ascii;
};

idn2_outcome run_idn2(const std::string& domain, int flags) {
    char* raw = nullptr;
    const int rc = idn2_to_ascii_8z(domain.c_str(), &raw, flags | IDN2_NFC_INPUT);
    idn2_string output(raw);
    if (rc != IDN2_OK || !output) return {rc == IDN2_OK ? IDN2_MALLOC : rc, {}};
    return {IDN2_OK, std::string(output.get())};
}

result<std::string> unicode_to_ascii(std::string_view domain) {
    // UTS #46 keeps every ASCII code point but A-Z as it is, so a forbidden one in the input is
    // in the output too; failing here also keeps a NUL from cutting the C string short.
    if (has_forbidden_domain_byte(domain)) return fail("forbidden code point in domain");
    const std::string input(domain);
    auto outcome = run_idn2(input, IDN2_NONTRANSITIONAL);
    // libidn2's non-transitional mode also rejects code points that IDNA2008 disallows, such as
    // symbols ("☃"), which UTS #46 keeps. Without deviation characters both modes map alike, and
    // libidn2's transitional mode checks UTS #46 validity alone (its bidi check is skipped there).
    if (outcome.rc == IDN2_DISALLOWED && !has_deviation_character(input)) {
        if (auto transitional = run_idn2(input, IDN2_TRANSITIONAL); transitional.rc == IDN2_OK) outcome = transitional;
    }
    if (outcome.rc != IDN2_OK) return fail(std::string("IDNA conversion failed: ") + idn2_strerror(outcome.rc));
    return std::move(outcome.ascii);
}

}  // namespace

bool is_forbidden_host_code_point(char32_t c) {
    switch (c) {
        case 0x00: case U'\t': case U'\n': case U'\r': case U' ': case U'#': case U'/': case U':':
        case U'<': case U'>': case U'?': case U'@': case U'[': case U'\\': case U']': case U'^': case U'|':
            return true;
        default:
            return false;
    }
}

bool is_forbidden_domain_code_point(char32_t c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == U'%' || c == 0x7F;
}

result<std::string> domain_to_ascii(std::string_view domain) {
    std::string ascii;
    if (is_ascii(domain)) {
        ascii.resize(domain.size());
        std::ranges::transform(domain, ascii.begin(), [](char ch) { return ascii_lowercase(ch); });
    } else {
        auto converted = unicode_to_ascii(domain);
        if (!converted) return converted;
        ascii = std::move(*converted);
    }
    if (ascii.empty()) return fail("empty domain");
    if (has_forbidden_domain_byte(ascii)) return fail("forbidden code point in domain");
    return ascii;
}

}  // namespace fw::url_detail
