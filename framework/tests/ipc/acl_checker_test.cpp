// The command checker: denied first, then the grants of the name filtered by origin and labels,
// and the scopes the remaining grants select.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fw/acl.hpp"

namespace {

using fw::json;
namespace acl = fw::acl;

// Compiles a label pattern and takes its value.
fw::label_pattern label(std::string_view text) { return *fw::label_pattern::compile(text); }
acl::grant_origin remote(std::string_view pattern) { return *acl::grant_origin::remote(pattern); }

// Assembles a grant from an origin, window label patterns, optional web-view label patterns and an
// optional scope id; the default is no web-view patterns and no scope.
acl::command_grant grant(acl::grant_origin origin, std::vector<std::string_view> windows,
                         std::vector<std::string_view> webviews = {}, std::optional<std::uint64_t> scope_id = {}) {
    acl::command_grant g;
    g.origin = std::move(origin);
    for (auto w : windows) g.window_patterns.push_back(label(w));
    for (auto w : webviews) g.webview_patterns.push_back(label(w));
    g.scope_id = scope_id;
    return g;
}

// close is allowed for "overlay" from local pages and from port 8420. open_url has four grants
// whose order and scope ids (1, 1, 2, 1) the scope test relies on. print is granted by web-view
// pattern only, and app_command only to remote pages.
acl::policy sample_policy() {
    acl::policy p;
    p.allowed["plugin:window|close"] = {grant(acl::grant_origin::local(), {"overlay"}),
                                        grant(remote("http://127.0.0.1:8420/*"), {"overlay"})};
    p.allowed["plugin:opener|open_url"] = {
        grant(acl::grant_origin::local(), {"overlay"}, {}, 1),
        grant(remote("http://127.0.0.1:8420/*"), {"overlay"}, {}, 1),
        grant(remote("http://127.0.0.1:*/*"), {"overlay"}, {}, 2),
        grant(remote("http://127.0.0.1:8420/docs/*"), {"overlay"}, {}, 1),
    };
    p.allowed["plugin:webview|print"] = {grant(acl::grant_origin::local(), {}, {"main-*"})};
    p.allowed["app_command"] = {grant(remote("http://127.0.0.1:8420/*"), {"overlay"})};
    // Denied for the admin pages whatever the labels.
    p.denied["plugin:window|close"] = {grant(remote("http://127.0.0.1:8420/admin/*"), {"nowhere"})};
    p.command_scopes[1] = acl::scope{{json{{"url", "https://one/*"}}}, {json{{"url", "https://one/no"}}}};
    p.command_scopes[2] = acl::scope{{json{{"url", "https://two/*"}}}, {}};
    p.global_scopes["opener"] = acl::scope{{json{{"url", "https://global/*"}}}, {}};
    return p;
}

// Built once on first use and shared by every test, so scope results can be compared by address
// against its policy's grants.
const acl::checker& sample_checker() {
    static const acl::checker checker = *acl::checker::create(sample_policy());
    return checker;
}

// A remote page origin from an address.
acl::page_origin page(std::string_view address) { return acl::page_origin::remote(*fw::url::parse(address)); }

// One call to check: the command, window and web-view labels, the page address and the expected
// verdict.
struct row {
    std::string command;
    std::string window;
    std::string webview;
    std::optional<std::string> page;  // nothing: a local page
    bool allowed;
};

TEST(AclChecker, DecidesEachCallByNameOriginAndLabels) {
    const std::vector<row> rows = {
        {"plugin:window|close", "overlay", "overlay", std::nullopt, true},
        {"plugin:window|close", "overlay", "overlay", "http://127.0.0.1:8420/overlay?x=1#y", true},
        {"plugin:window|close", "overlay", "overlay", "http://127.0.0.1:9000/overlay", false},
        {"plugin:window|close", "overlay", "overlay", "http://localhost:8420/overlay", false},
        {"plugin:window|close", "other", "other", std::nullopt, false},
        {"plugin:window|close", "Overlay", "overlay", std::nullopt, false},
        // Denied first, and labels play no part in it.
        {"plugin:window|close", "overlay", "overlay", "http://127.0.0.1:8420/admin/users", false},
        {"plugin:window|Close", "overlay", "overlay", std::nullopt, false},
        {"plugin:window|hide", "overlay", "overlay", std::nullopt, false},
        {"plugin:window|close ", "overlay", "overlay", std::nullopt, false},
        // A web-view pattern admits the call whatever the window.
        {"plugin:webview|print", "any", "main-1", std::nullopt, true},
        {"plugin:webview|print", "main-1", "aux", std::nullopt, false},
        // Application commands: unchecked from local pages, checked from remote ones.
        {"app_command", "anywhere", "anywhere", std::nullopt, true},
        {"never_granted", "anywhere", "anywhere", std::nullopt, true},
        {"app_command", "overlay", "overlay", "http://127.0.0.1:8420/overlay", true},
        {"app_command", "other", "other", "http://127.0.0.1:8420/overlay", false},
        {"never_granted", "overlay", "overlay", "http://127.0.0.1:8420/overlay", false},
        {"window|close", "overlay", "overlay", "http://127.0.0.1:8420/overlay", false},
    };
    for (const auto& r : rows) {
        // Labels each failure with the row it came from, since all rows share one test.
        SCOPED_TRACE(r.command + " in " + r.window + "/" + r.webview + " from " + r.page.value_or("local"));
        // An empty page field means the call comes from a local page.
        const acl::page_origin origin = r.page ? page(*r.page) : acl::page_origin::local();
        const auto result = sample_checker().check({r.command, r.window, r.webview, origin});
        // ASSERT stops at the first wrong verdict, so the error checks below only ever see a
        // result that was expected to be refused.
        ASSERT_EQ(result.has_value(), r.allowed);
        if (!result) {
            // Every refusal carries this exact message and the refused kind, whatever rule caused
            // it.
            EXPECT_EQ(result.error().message, "Command " + r.command + " not allowed by ACL");
            EXPECT_EQ(result.error().kind, fw::error_kind::refused);
        }
    }
}

// With check_app_commands off, a non-plugin command from a local page passes as unchecked, with no
// grants and no allow scope.
TEST(AclChecker, UncheckedApplicationCommandsCarryNoGrantsOrScopes) {
    const auto local = acl::page_origin::local();
    const auto result = sample_checker().check({"never_granted", "overlay", "overlay", local});
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->checked);
    EXPECT_TRUE(result->grants.empty());
    EXPECT_TRUE(result->resolved_scope.allow.empty());
}

// Turning on check_app_commands takes away the unchecked pass for local pages, so only a matching
// grant lets an application command through.
TEST(AclChecker, CheckingApplicationCommandsCoversLocalPagesToo) {
    acl::policy p = sample_policy();
    p.check_app_commands = true;
    const auto checker = acl::checker::create(std::move(p));
    ASSERT_TRUE(checker);
    const auto local = acl::page_origin::local();
    EXPECT_FALSE(checker->check({"never_granted", "overlay", "overlay", local}));
    // app_command is granted to remote pages only.
    EXPECT_FALSE(checker->check({"app_command", "overlay", "overlay", local}));
    const auto remote_page = page("http://127.0.0.1:8420/overlay");
    const auto result = checker->check({"app_command", "overlay", "overlay", remote_page});
    ASSERT_TRUE(result);
    // Passing through a grant marks the result as checked.
    EXPECT_TRUE(result->checked);
}

TEST(AclChecker, DeniedMatchesByOriginOnly) {
    // The denied grant is remote only: a local page still gets the command.
    const auto local = acl::page_origin::local();
    // The admin denial has a remote origin, so it cannot match a local caller, and the local close
    // grant still applies.
    EXPECT_TRUE(sample_checker().check({"plugin:window|close", "overlay", "overlay", local}));
}

TEST(AclChecker, ScopesOfTheMatchingGrantsEachOnceThenTheGlobalScope) {
    // Results point into the checker's own policy, so expected grants are written as addresses of
    // its entries.
    const auto& allowed = sample_checker().policy().allowed.at("plugin:opener|open_url");
    // Three grants match this page: scope 1 twice, scope 2 once.
    const auto docs_page = page("http://127.0.0.1:8420/docs/intro");
    const auto result = sample_checker().check({"plugin:opener|open_url", "overlay", "overlay", docs_page});
    ASSERT_TRUE(result);
    // Grants come back in policy order. allowed[0] is local and drops out. Scope 1 enters allow
    // and deny once, although two grants name it, then scope 2, then the global scope last.
    EXPECT_EQ(result->grants, (std::vector<const acl::command_grant*>{&allowed[1], &allowed[2], &allowed[3]}));
    EXPECT_EQ(result->resolved_scope.allow,
              (std::vector<json>{json{{"url", "https://one/*"}}, json{{"url", "https://two/*"}},
                                 json{{"url", "https://global/*"}}}));
    EXPECT_EQ(result->resolved_scope.deny, (std::vector<json>{json{{"url", "https://one/no"}}}));

    // Another port: only the scope-2 grant.
    const auto other_port = page("http://127.0.0.1:9000/");
    const auto narrow = sample_checker().check({"plugin:opener|open_url", "overlay", "overlay", other_port});
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->grants, (std::vector<const acl::command_grant*>{&allowed[2]}));
    EXPECT_EQ(narrow->resolved_scope.allow,
              (std::vector<json>{json{{"url", "https://two/*"}}, json{{"url", "https://global/*"}}}));
    EXPECT_TRUE(narrow->resolved_scope.deny.empty());
}

// The close grant has no scope and no global scope exists for "window", so the allow list comes
// out empty.
TEST(AclChecker, GrantsWithoutScopeReceiveOnlyTheGlobalScope) {
    const auto local = acl::page_origin::local();
    const auto result = sample_checker().check({"plugin:window|close", "overlay", "overlay", local});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->checked);
    ASSERT_EQ(result->grants.size(), 1u);
    EXPECT_TRUE(result->grants[0]->origin.is_local());
    EXPECT_TRUE(result->resolved_scope.allow.empty());
}

// A grant naming scope 7, absent from command_scopes, makes create fail with an error that names
// the scope.
TEST(AclChecker, RefusesAPolicyThatNamesAMissingScope) {
    acl::policy p;
    p.allowed["plugin:opener|open_url"] = {grant(acl::grant_origin::local(), {"overlay"}, {}, 7)};
    const auto checker = acl::checker::create(std::move(p));
    ASSERT_FALSE(checker);
    EXPECT_NE(checker.error().message.find("scope 7"), std::string::npos);
}

// A remote origin keeps its pattern as written and exposes the parsed pattern, whose search part
// here is "*"; a pattern that cannot be parsed is refused with its text in the error.
TEST(AclChecker, RemoteOriginKeepsItsSourceTextAndRefusesBadPatterns) {
    const auto origin = acl::grant_origin::remote("http://127.0.0.1:8420/*");
    ASSERT_TRUE(origin);
    EXPECT_FALSE(origin->is_local());
    EXPECT_EQ(origin->pattern_text(), "http://127.0.0.1:8420/*");
    ASSERT_NE(origin->pattern(), nullptr);
    EXPECT_EQ(origin->pattern()->search(), "*");

    const auto bad = acl::grant_origin::remote("http://127.0.0.1:8420/(\\d+)");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("http://127.0.0.1:8420/(\\d+)"), std::string::npos);
}

// The "plugin:" prefix is matched case-sensitively, and the plugin name runs up to the '|' or to
// the end when there is no command part.
TEST(AclChecker, PluginNameOfAWireName) {
    EXPECT_EQ(acl::plugin_of("plugin:opener|open_url"), "opener");
    EXPECT_EQ(acl::plugin_of("plugin:window"), "window");
    EXPECT_EQ(acl::plugin_of("open_url"), std::nullopt);
    EXPECT_EQ(acl::plugin_of("Plugin:opener|open_url"), std::nullopt);
}

}  // namespace
