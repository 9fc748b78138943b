// Semantic versions (SemVer 2.0.0): parsing, the display form and precedence.
// Any thread: a semver is a plain value.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fw/error.hpp"

namespace fw {

struct semver {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers, in order
    std::vector<std::string> build;        // build metadata, ignored by precedence

    static result<semver> parse(std::string_view text);

    // major.minor.patch, then "-" pre-release and "+" build when present.
    std::string to_string() const;

    // Precedence as SemVer 2.0.0 §11 defines it (build metadata does not take part).
    friend std::strong_ordering compare_precedence(const semver& a, const semver& b);
    friend bool operator==(const semver& a, const semver& b) = default;
};

}  // namespace fw
