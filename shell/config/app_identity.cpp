/*
 * Maps an identifier to an edition and an edition to a title by exact comparison. Any other value
 * falls back to the full edition.
 */
#include "config/app_identity.hpp"

namespace tornavel {

std::string shell_edition(std::string_view identifier) {
    return identifier == "com.tornavel.zarn" ? "zarn" : "full";
}

std::string edition_title(std::string_view edition) {
    return edition == "zarn" ? "Tornavel Zarn" : "Tornavel";
}

}  // namespace tornavel
