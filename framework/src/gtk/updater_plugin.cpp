#include "fw/updater.hpp"

namespace fw {

result<void> updater_plugin::setup(const app_handle&, const json&) { return {}; }

updater_builder updater_plugin::builder(const app_handle& app) const {
    const auto& context = app.context();
    const auto section = context.config.plugins.find("updater");
    return updater_builder(section == context.config.plugins.end() ? json() : section->second,
                           context.package.version);
}

}  // namespace fw
