#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace test_support {

// Sets or unsets one variable of this process's own environment and puts the old value back
// when it goes out of scope. Only while no other thread reads the environment.
class scoped_env {
public:
    scoped_env(std::string name, std::optional<std::string> value) : m_name(std::move(name)) {
        if (const char* old = std::getenv(m_name.c_str())) m_old = old;
        apply(value);
    }
    ~scoped_env() { apply(m_old); }
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;

private:
    void apply(const std::optional<std::string>& value) const {
        if (value)
            ::setenv(m_name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

    std::string m_name;
    std::optional<std::string> m_old;
};

}  // namespace test_support
