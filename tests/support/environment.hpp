#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// A full set of environment variables for a child: a copy of this process's own, then edited.
class environment {
public:
    // This process's environment as it is now.
    static environment current();
    // No variables at all.
    static environment empty() { return environment{}; }

    environment& set(std::string key, std::string value);
    environment& unset(const std::string& key);
    std::optional<std::string> get(const std::string& key) const;

    // "KEY=value" entries, sorted by key.
    std::vector<std::string> entries() const;

private:
    std::map<std::string, std::string> m_vars;
};

}  // namespace test_support
