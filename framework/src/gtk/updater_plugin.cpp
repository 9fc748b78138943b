/*
 * Gives the updater plugin nothing to set up, and builds its updater from the config's "updater"
 * plugin section, or null JSON when there is none, with the package's version and name.
 */
#include "fw/updater.hpp"

namespace fw {

result<void> updater_plugin::setup(const app_handle&, const json&) { return {}; }

updater_builder updater_plugin::builder(const app_handle& app) const {
    const auto& context = app.context();
    const auto section = context.config.plugins.find("updater");
    updater_builder builder(section == context.config.plugins.end() ? json() : section->second,
                            context.package.version);
    builder.product(context.package.package_name);
    return builder;
}

}  // namespace fw
