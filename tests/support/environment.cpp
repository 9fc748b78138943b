/*
 * Keeps variables in a map keyed by name, so setting a name again replaces it and entries come out
 * sorted, one per name.
 */
#include "support/environment.hpp"

#include <unistd.h>

#include <string_view>

namespace test_support {

environment environment::current() {
    environment env;
    // The null check on environ itself covers a process whose environment was cleared to null.
    for (char** entry = ::environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        // Entries without '=' cannot be passed on faithfully; execve would keep them, but no test needs them.
        if (equals == std::string_view::npos || equals == 0) continue;
        // insert_or_assign keeps the last of duplicate names.
        env.m_vars.insert_or_assign(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return env;
}

environment& environment::set(std::string key, std::string value) {
    m_vars.insert_or_assign(std::move(key), std::move(value));
    return *this;
}

environment& environment::unset(const std::string& key) {
    m_vars.erase(key);
    return *this;
}

std::optional<std::string> environment::get(const std::string& key) const {
    auto found = m_vars.find(key);
    if (found == m_vars.end()) return std::nullopt;
    return found->second;
}

std::vector<std::string> environment::entries() const {
    std::vector<std::string> out;
    out.reserve(m_vars.size());
    for (const auto& [key, value] : m_vars) out.push_back(key + "=" + value);
    return out;
}

}  // namespace test_support
