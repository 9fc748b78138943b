// The Content-Security-Policy header of a page served through the application's own scheme.
// Any thread: a pure function.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fw::detail {

// `policy` with the hash-sources appended to its "script-src" directive. Without a "script-src",
// one is added after the others that starts from the "default-src" sources, so the hashes widen
// nothing; a policy with neither directive puts no limit on scripts and is returned unchanged, as
// is any policy when there are no hashes. Directives are split on ";" and joined with "; ".
std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string>& hashes);

}  // namespace fw::detail
