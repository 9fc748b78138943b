// Matching one component against its part list, with the semantics of the regular expression that
// the part list stands for (lazy segment groups, greedy wildcards, captures per group).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "url/url_pattern_parts.hpp"

namespace fw::ipc_detail {

struct match_node;

class component_matcher {
public:
    // The parts must hold no regexp part.
    component_matcher(const std::vector<part>& parts, const part_options& options);
    ~component_matcher();
    component_matcher(component_matcher&&) noexcept;
    component_matcher& operator=(component_matcher&&) noexcept;

    // One value per group name, in order; nullopt for a group that took no part. Nothing when
    // `input` does not match, or when matching it would take more than a bounded amount of work.
    std::optional<std::vector<std::optional<std::string>>> exec(std::string_view input) const;
    bool test(std::string_view input) const;

    const std::vector<std::string>& group_names() const { return m_group_names; }

private:
    std::unique_ptr<std::vector<match_node>> m_nodes;
    std::vector<std::string> m_group_names;
    bool m_ignore_case = false;
    bool m_matches_anything = false;  // the pattern is a lone "*"
};

}  // namespace fw::ipc_detail
