/*
 * Converts a domain to its ASCII form for URLs. All-ASCII input is only lower-cased, and other
 * input goes through one shared ICU UTS #46 object. ICU errors that URLs ignore are masked away
 * before anything is reported. Both paths end in the same empty-domain and forbidden-byte checks,
 * so the result is never empty.
 */
#include "url/idna.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>

#include "url/code_points.hpp"

namespace fw::url_detail {

namespace {

struct uidna_closer {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using uidna_handle = std::unique_ptr<UIDNA, uidna_closer>;

// Every host is checked byte by byte: a table answers for ASCII.
const std::array<bool, 128> forbidden_domain_ascii = [] {
    // Filled once, at static initialisation, from is_forbidden_domain_code_point() for each ASCII
    // value.
    std::array<bool, 128> table{};
    for (char32_t c = 0; c < 128; ++c) table[c] = is_forbidden_domain_code_point(c);
    return table;
}();

bool has_forbidden_domain_byte(std::string_view bytes) {
    return std::ranges::any_of(bytes, [](char b) {
        const auto byte = static_cast<unsigned char>(b);
        // Bytes of 0x80 and above, which are UTF-8 lead or continuation bytes, are never counted
        // as forbidden here.
        return byte < 0x80 && forbidden_domain_ascii[byte];
    });
}

// UTS #46 as URLs use it: CheckBidi, CheckJoiners and non-transitional processing on; STD3 rules
// off. ICU's UIDNA object is immutable, so one serves every thread.
const UIDNA* url_idna() {
    // Opened once, the first time it is needed; if opening fails, the handle stays null and every
    // later non-ASCII domain fails with "IDNA is not available".
    static const uidna_handle idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        constexpr std::uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII;
        uidna_handle opened(uidna_openUTS46(options, &status));
        return U_SUCCESS(status) ? std::move(opened) : nullptr;
    }();
    return idna.get();
}

// ICU always checks hyphens and DNS lengths; URLs turn CheckHyphens and VerifyDnsLength off.
constexpr std::uint32_t errors_urls_ignore = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                             UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Reports only the first matching bit in table order, so several errors give one reason; bits not
// in the table give the bare message.
std::string failure_reason(std::uint32_t errors) {
    constexpr struct {
        std::uint32_t error;
        const char* reason;
    } reasons[] = {
        {UIDNA_ERROR_DISALLOWED, "disallowed code point"},
        {UIDNA_ERROR_BIDI, "bidi rule broken"},
        {UIDNA_ERROR_CONTEXTJ, "joiner out of context"},
        {UIDNA_ERROR_LEADING_COMBINING_MARK, "label starts with a combining mark"},
        {UIDNA_ERROR_PUNYCODE, "invalid Punycode"},
        {UIDNA_ERROR_INVALID_ACE_LABEL, "invalid xn-- label"},
        {UIDNA_ERROR_LABEL_HAS_DOT, "label decodes to a dot"},
    };
    for (const auto& r : reasons) {
        if ((errors & r.error) != 0) return std::string("IDNA conversion failed: ") + r.reason;
    }
    return "IDNA conversion failed";
}

result<std::string> unicode_to_ascii(std::string_view domain) {
    // UTS #46 keeps every ASCII code point but A-Z as it is, so a forbidden one in the input is
    // in the output too and needs no conversion to fail.
    if (has_forbidden_domain_byte(domain)) return fail("forbidden code point in domain");
    const UIDNA* idna = url_idna();
    if (!idna) return fail("IDNA is not available");
    // Keeps the length, and the first buffer of size times 2 plus 16, within the int32 sizes that
    // ICU takes.
    if (domain.size() > std::numeric_limits<std::int32_t>::max() / 4) return fail("domain too long");
    const auto length = static_cast<std::int32_t>(domain.size());
    std::string ascii(domain.size() * 2 + 16, '\0');
    for (;;) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t written = uidna_nameToASCII_UTF8(idna, domain.data(), length, ascii.data(),
                                                           static_cast<std::int32_t>(ascii.size()), &info, &status);
        // ICU reports the full length it needs in `written`; the buffer grows to exactly that and
        // the call is repeated.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            ascii.resize(static_cast<std::size_t>(written));
            continue;
        }
        if (U_FAILURE(status)) return fail(std::string("IDNA conversion failed: ") + u_errorName(status));
        // Hyphen and length errors are dropped, so for example a label beginning with "-" converts
        // without error.
        if (const auto errors = info.errors & ~errors_urls_ignore; errors != 0) return fail(failure_reason(errors));
        ascii.resize(static_cast<std::size_t>(written));
        return ascii;
    }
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
    // Adds every C0 control, "%" and DEL to the host set.
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == U'%' || c == 0x7F;
}

result<std::string> domain_to_ascii(std::string_view domain) {
    std::string ascii;
    // A mixed-case ASCII domain such as "ExAmple.COM" becomes "example.com" without calling ICU.
    if (is_ascii(domain)) {
        ascii.resize(domain.size());
        std::ranges::transform(domain, ascii.begin(), [](char ch) { return ascii_lowercase(ch); });
    } else {
        auto converted = unicode_to_ascii(domain);
        if (!converted) return converted;
        ascii = std::move(*converted);
    }
    if (ascii.empty()) return fail("empty domain");
    // ICU output can map non-ASCII input onto ASCII, so the bytes are checked again after
    // conversion; ASCII input gets its only check here.
    if (has_forbidden_domain_byte(ascii)) return fail("forbidden code point in domain");
    return ascii;
}

}  // namespace fw::url_detail
