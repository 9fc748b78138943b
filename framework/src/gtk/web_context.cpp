/*
 * Makes the web context lazily and keeps it in the toolkit state, so every later call returns the
 * same pointer without touching folders again.
 */
#include "gtk/web_context.hpp"

#include <filesystem>
#include <string>

#include "gtk/app_scheme.hpp"
#include "gtk/app_toolkit.hpp"
#include "gtk/glib_ptr.hpp"

namespace fw::detail {

result<WebKitWebContext*> shared_web_context(app_model& app) {
    auto& toolkit = toolkit_of(app);
    if (toolkit.web_context) return toolkit.web_context.get();

    auto data_dir = app.paths.app_local_data_dir();
    // A missing folder, or a manager or context that cannot be made, fails before anything is
    // cached, so a later call starts over.
    if (!data_dir) return fail("no folder for web view data: " + data_dir.error().message);
    auto cache_dir = app.paths.app_cache_dir();
    if (!cache_dir) return fail("no folder for web view data: " + cache_dir.error().message);

    auto manager = gobject_ptr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir->c_str(), "base-cache-directory", cache_dir->c_str(), nullptr));
    if (!manager) return fail("the web view data manager cannot be made");
    toolkit.web_context = gobject_ptr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    if (!toolkit.web_context) return fail("the web context cannot be made");
    // Both are done before the first successful return, so no caller ever gets a context without
    // them.
    register_app_scheme(app, toolkit.web_context.get());
    watch_downloads(toolkit);
    return toolkit.web_context.get();
}

}  // namespace fw::detail
