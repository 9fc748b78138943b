/*
 * Holds the six special schemes with their default ports and looks a scheme up among them by
 * exact, case-sensitive name. Both public functions go through find_special.
 */
#include "url/scheme.hpp"

#include <array>

namespace fw::url_detail {

namespace {

struct special_scheme {
    std::string_view name;
    std::optional<std::uint16_t> port;
};

constexpr std::array<special_scheme, 6> special_schemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// Names run from two letters ("ws") to five ("https"), so a scheme of any other length is rejected
// before the table is scanned.
const special_scheme* find_special(std::string_view scheme) {
    // Most schemes differ from every name in length or first letter; the compare comes last.
    if (scheme.size() < 2 || scheme.size() > 5) return nullptr;
    for (const auto& entry : special_schemes) {
        if (entry.name.size() == scheme.size() && entry.name[0] == scheme[0] && entry.name == scheme) return &entry;
    }
    return nullptr;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) { return find_special(scheme) != nullptr; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    const auto* entry = find_special(scheme);
    // "file" is in the table with no port, so it counts as special but still gets nullopt.
    return entry ? entry->port : std::nullopt;
}

}  // namespace fw::url_detail
