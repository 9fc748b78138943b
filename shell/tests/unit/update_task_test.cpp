// The update task up to its check: which endpoints it uses and what it logs when it stops early.
// Nothing here reaches a release server: every endpoint is a closed port on 127.0.0.1.
#include "src/updates/update_task.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fw/updater.hpp>

#include "config/release_settings.hpp"
#include "sidecar_test_app.hpp"
#include "support/free_port.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tornavel {
namespace {

using fw::json;
using test_support::scoped_env;

TEST(AutoUpdateEnabled, OnlyTheBooleanTrueCounts) {
    struct Case {
        const char* name;
        std::optional<json> settings;
        bool expected;
    };
    const Case cases[] = {
        {"true", json{{"auto_update", true}}, true},
        {"true among other settings", json{{"theme", "dark"}, {"auto_update", true}}, true},
        {"false", json{{"auto_update", false}}, false},
        {"the text true", json{{"auto_update", "true"}}, false},
        {"the number 1", json{{"auto_update", 1}}, false},
        {"null", json{{"auto_update", nullptr}}, false},
        {"missing", json::object(), false},
        {"an array holding the object", json::array({json{{"auto_update", true}}}), false},
        {"a bare true", json(true), false},
        {"null settings", json(), false},
        {"no settings", std::nullopt, false},
    };
    for (const auto& c : cases) EXPECT_EQ(auto_update_enabled(c.settings), c.expected) << c.name;
}

class UpdateTaskStart : public ::testing::Test {
protected:
    // An application with the updater plug-in and this "updater" section (none when null).
    fw::app_handle app_with(const json& updater_section, bool with_plugin = true) {
        // Starts from the shared test identity and pins the running version to 0.5.4 and the
        // package name to the app's own, so every case sees the same current version.
        auto context = sidecar_test::identity_context();
        context.package.version = *fw::semver::parse("0.5.4");
        context.package.package_name = std::string(tornavel::app_identity.package_name);
        // A null section leaves the plugins config without an "updater" entry, which is how the
        // cases for a missing section are built.
        if (!updater_section.is_null()) context.config.plugins.emplace("updater", updater_section);
        fw::app_builder builder;
        // with_plugin false builds the app without the updater plug-in, for the case whose log
        // says the plug-in is not registered.
        if (with_plugin) builder.plugin(std::make_unique<fw::updater_plugin>());
        return builder.detach(std::move(context));
    }

    // Pairs an endpoints list with the release public key, giving a section the updater can be
    // built from; cases that need the key missing write their JSON by hand.
    static json section(const json& endpoints) {
        return {{"endpoints", endpoints}, {"pubkey", std::string(release_settings.updater_pubkey)}};
    }

    // The log lines that one run of the task leaves with this channel.
    std::vector<std::string> run_with_channel(const fw::app_handle& app, std::optional<std::string> channel) {
        // The channel variable is set for this run only and is read during check_for_updates.
        scoped_env variable("TORNAVEL_UPDATE_CHANNEL", std::move(channel));
        // Removing the state folder first means the log holds only this run's lines; without it,
        // lines from the previous case in a loop would pile up and break the size checks.
        std::filesystem::remove_all(runtime / "state");
        check_for_updates(app);
        std::vector<std::string> lines;
        // The log sits under the runtime directory that runtime_dir points the task at, in
        // state/overlay-shell.log.
        std::istringstream log(sidecar_test::read_text(runtime / "state" / "overlay-shell.log"));
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        return lines;
    }

    // runtime is declared before runtime_dir, and members are initialized in declaration order, so
    // the folder exists before its path goes into TORNAVEL_RUNTIME_DIR.
    test_support::temp_dir runtime;
    scoped_env runtime_dir{"TORNAVEL_RUNTIME_DIR", runtime.path().string()};
    // Nothing listened on this port a moment ago, so each check fails at connect; the scheme is
    // https because a channel is refused for an http endpoint.
    const std::string closed = "https://127.0.0.1:" + std::to_string(test_support::free_port());
    // The placeholders stay in the configured URL; the failure line shows the target filled in,
    // which is why is_failed_check looks for "linux-" after the folder.
    const std::string configured = closed + "/updates/{{target}}-{{arch}}/latest-zarn.json";
};

// The log line of a check that was made, and failed on the closed port, at an address under `folder`.
bool is_failed_check(const std::string& line, const std::string& folder) {
    // Needs both the prefix and the folder followed by "linux-", e.g. ".../updates/linux-" without
    // a channel and ".../updates-staging/linux-" for staging, so a check against the wrong folder
    // fails the test.
    return line.starts_with("[overlay-shell] update check failed: ") && line.contains(folder + "linux-");
}

TEST_F(UpdateTaskStart, WithoutAChannelChecksTheConfiguredEndpointsAndSaysNothingOfIt) {
    const auto app = app_with(section({configured}));
    // Unset, empty and a non-UTF-8 byte before "staging" are each expected to leave exactly one
    // line, the failed check against /updates/, with no channel line before it.
    for (const std::optional<std::string>& channel : {std::optional<std::string>(), std::optional<std::string>(""),
                                                     std::optional<std::string>("\xFF" "staging")}) {
        const auto lines = run_with_channel(app, channel);
        ASSERT_EQ(lines.size(), 1u) << channel.value_or("(unset)");
        EXPECT_TRUE(is_failed_check(lines[0], closed + "/updates/")) << lines[0];
    }
}

TEST_F(UpdateTaskStart, StagingNamesItselfThenChecks) {
    // With staging, "/updates/" becomes "/updates-staging/" in the endpoint, and the channel is
    // named on its own line before the check.
    const auto lines = run_with_channel(app_with(section({configured})), "staging");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[overlay-shell] update channel: staging");
    EXPECT_TRUE(is_failed_check(lines[1], closed + "/updates-staging/")) << lines[1];
}

// Every case expects a single line quoting the channel and no check, whether the name itself is
// off (case, spaces, line feed, another name) or the endpoints cannot be moved to staging.
TEST_F(UpdateTaskStart, AChannelThatCannotBeServedStopsBeforeTheCheck) {
    struct Case {
        const char* name;
        json updater;
        std::string channel;
        std::string quoted;
    };
    // One endpoint without /updates/ among good ones is enough to refuse, an endpoint already
    // under /updates-staging/ is refused rather than rewritten again, and the last case uses a
    // malformed IPv6 host.
    const Case cases[] = {
        {"capital S", section({configured}), "Staging", R"("Staging")"},
        {"leading space", section({configured}), " staging", R"(" staging")"},
        {"trailing line feed", section({configured}), "staging\n", R"("staging\n")"},
        {"another channel", section({configured}), "beta", R"("beta")"},
        {"no updater section", json(), "staging", R"("staging")"},
        {"no endpoints", json{{"pubkey", "x"}}, "staging", R"("staging")"},
        {"empty endpoints", section(json::array()), "staging", R"("staging")"},
        {"one endpoint without /updates/", section({configured, closed + "/feed/latest.json"}), "staging",
         R"("staging")"},
        {"already staging", section({closed + "/updates-staging/latest.json"}), "staging", R"("staging")"},
        {"not https", section({"http://127.0.0.1:1/updates/latest.json"}), "staging", R"("staging")"},
        {"no URL once rewritten", section({"https://[::1/updates/latest.json"}), "staging", R"("staging")"},
    };
    for (const auto& c : cases) {
        // A fresh app is built for each case because the updater section differs from case to
        // case.
        const auto lines = run_with_channel(app_with(c.updater), c.channel);
        EXPECT_EQ(lines, std::vector<std::string>{"[overlay-shell] update channel " + c.quoted +
                                                  " is not usable; not checking for updates"})
            << c.name;
    }
}

TEST_F(UpdateTaskStart, AnUpdaterThatCannotBeBuiltIsLogged) {
    // Without a channel, building the updater fails before any check, and the logged reason names
    // what was missing: the public key, the endpoints, or the plug-in.
    EXPECT_EQ(run_with_channel(app_with(json{{"endpoints", {configured}}}), std::nullopt),
              std::vector<std::string>{"[overlay-shell] updater unavailable: the updater has no public key"});
    EXPECT_EQ(run_with_channel(app_with(section(json::array())), std::nullopt),
              std::vector<std::string>{"[overlay-shell] updater unavailable: the updater has no endpoints"});
    EXPECT_EQ(run_with_channel(app_with(section({configured}), false), std::nullopt),
              std::vector<std::string>{"[overlay-shell] updater unavailable: the updater plug-in is not registered"});
}

}  // namespace
}  // namespace tornavel
