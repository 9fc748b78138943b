// Applications that are built but not running: what the builder hands over, and that nothing
// reaches a window, whether the app has the toolkit's part (the builder's) or none (detached_app).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app_model.hpp"
#include "fw/app.hpp"
#include "fw/window.hpp"

namespace {

// State type for manage<counter>(5): the builder's arguments construct it.
struct counter {
    explicit counter(int start) : value(start) {}
    int value;
};

// Records which plugin hooks are called into a log that the test also holds, so the log can be
// read after the plugin has moved into the app.
class noting_plugin final : public fw::plugin {
public:
    explicit noting_plugin(std::shared_ptr<std::vector<std::string>> log) : m_log(std::move(log)) {}
    std::string_view name() const override { return "noting"; }
    fw::result<void> setup(const fw::app_handle&, const fw::json&) override {
        m_log->push_back("setup");
        return {};
    }
    void register_commands(fw::ipc::command_registry&) override { m_log->push_back("commands"); }

private:
    std::shared_ptr<std::vector<std::string>> m_log;
};

// The identifier is set so that context() can be checked after the builder hands it over.
fw::app_context detached_context() {
    fw::app_context context;
    context.config.identifier = "com.example.detached";
    return context;
}

// detach hands over the managed state, the plugins and the listeners without running the app.
TEST(DetachedApp, TheBuilderHandsOverPluginsStateAndListenersWithoutSettingUp) {
    auto log = std::make_shared<std::vector<std::string>>();
    auto app = fw::app_builder()
                   .plugin(std::make_unique<noting_plugin>(log))
                   .manage<counter>(5)
                   .on_window_event([](const fw::window&, const fw::window_event&) {})
                   .detach(detached_context());
    ASSERT_NE(app.state<counter>(), nullptr);
    EXPECT_EQ(app.state<counter>()->value, 5);
    // Converting to app_handle gives the same state object, not a copy, so the pointers are equal.
    EXPECT_EQ(app.state<counter>(), fw::app_handle(app).state<counter>());
    // A type that was never managed gives nullptr rather than failing.
    EXPECT_EQ(app.state<std::string>(), nullptr);
    ASSERT_NE(app.plugin<noting_plugin>(), nullptr);
    // The one on_window_event listener is kept.
    EXPECT_EQ(app.internal()->listeners.size(), 1u);
    // Its commands are known, as run() would know them; it is never set up.
    EXPECT_EQ(*log, std::vector<std::string>{"commands"});
    EXPECT_EQ(app.context().config.identifier, "com.example.detached");
}

// One way of making an app that is not running: a name for printing and a factory.
struct detached_kind {
    const char* name;
    std::function<fw::app_handle()> make;
};

// gtest calls this to print the parameter, so failures show the kind's name instead of raw bytes.
void PrintTo(const detached_kind& k, std::ostream* out) { *out << k.name; }

class NotRunning : public testing::TestWithParam<detached_kind> {};

// Runs for both kinds: an app with the toolkit's part from the builder, and one made without it.
TEST_P(NotRunning, ReachesNoWindowAndStillTakesAnExit) {
    const auto app = GetParam().make();
    EXPECT_FALSE(app.get_window("main").has_value());
    // Building a window fails with a message saying the app is not running, and no window is left
    // registered afterwards.
    const auto built = fw::window::build(app, {.label = "main"});
    ASSERT_FALSE(built.has_value());
    EXPECT_NE(built.error().message.find("the application is not running"), std::string::npos) << built.error().message;
    EXPECT_FALSE(app.get_window("main").has_value());
    // Emitting with no listeners must simply return.
    app.emit("nobody-listens", fw::json::object());

    // The first exit code is kept, and a later exit call does not replace it.
    app.exit(3);
    app.exit(4);
    EXPECT_EQ(app.exit_requested(), 3);
}

// The last argument names each instance after its kind, for example ".../FromTheBuilder".
INSTANTIATE_TEST_SUITE_P(
    Kinds, NotRunning,
    testing::Values(detached_kind{"FromTheBuilder", [] { return fw::app_builder().detach(detached_context()); }},
                    detached_kind{"WithoutToolkit", [] { return fw::detached_app(detached_context()); }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
