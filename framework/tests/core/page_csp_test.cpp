// The policy of a served page with the hashes of its inline scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/page_csp.hpp"

namespace {

TEST(PageCsp, AddsTheHashesToScriptSrcOnly) {
    const std::vector<std::string> hashes = {"'sha256-AAA='", "'sha256-BBB='"};
    struct csp_case {
        const char* policy;
        const char* expected;
    };
    const csp_case cases[] = {
        {"default-src 'self'; script-src 'self' 'unsafe-inline'; img-src data:",
         "default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-AAA=' 'sha256-BBB='; img-src data:"},
        {"Script-Src 'self'", "Script-Src 'self' 'sha256-AAA=' 'sha256-BBB='"},
        {" script-src 'self' ;; ", "script-src 'self' 'sha256-AAA=' 'sha256-BBB='"},
        // "script-src-elem" is another directive; only "script-src" takes the hashes.
        {"script-src-elem 'self'; script-src 'none'", "script-src-elem 'self'; script-src 'none' 'sha256-AAA=' 'sha256-BBB='"},
        // Without "script-src", a new one starts from "default-src", so the hashes widen nothing.
        {"default-src 'self' https://cdn.example; object-src 'none'",
         "default-src 'self' https://cdn.example; object-src 'none'; script-src 'self' https://cdn.example 'sha256-AAA=' 'sha256-BBB='"},
        // Neither directive: scripts are unrestricted, and stay so.
        {"img-src 'self'", "img-src 'self'"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fw::detail::policy_with_script_hashes(c.policy, hashes), c.expected) << c.policy;
    EXPECT_EQ(fw::detail::policy_with_script_hashes("script-src 'self' ; x", {}), "script-src 'self' ; x");
}

}  // namespace
