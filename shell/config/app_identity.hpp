#pragma once

#include <string>
#include <string_view>

namespace tornavel {

// The product's identity, fixed at build time; the identifier decides the edition.
struct AppIdentity {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view package_name;
    std::string_view description;
    std::string_view authors;
};

extern const AppIdentity app_identity;

// "zarn" exactly for the identifier "com.tornavel.zarn", else "full".
std::string shell_edition(std::string_view identifier);

// "Tornavel Zarn" exactly for the edition "zarn", else "Tornavel".
std::string edition_title(std::string_view edition);

}  // namespace tornavel
