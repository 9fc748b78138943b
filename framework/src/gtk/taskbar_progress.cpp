/*
 * Shows the application's progress on the desktop launcher entry through libunity, which is looked
 * up at run time with dlopen rather than linked. A function-local static resolves the three entry
 * points once for the whole process. show_launcher_progress then fetches the launcher entry for
 * the product's desktop file name on first use, keeps it in the toolkit state, and hides, fills or
 * shows the progress according to the status.
 */
#include "gtk/taskbar_progress.hpp"

#include <dlfcn.h>
#include <glib-object.h>

#include <algorithm>
#include <string>

#include "gtk/app_toolkit.hpp"

namespace fw::detail {
namespace {

// libunity stays optional: loaded on first use and never linked.
struct unity_library {
    using get_entry_fn = GObject* (*)(const char* desktop_id);
    using set_progress_fn = void (*)(GObject* entry, double value);
    using set_visible_fn = void (*)(GObject* entry, gboolean visible);

    get_entry_fn get_entry = nullptr;
    set_progress_fn set_progress = nullptr;
    set_visible_fn set_visible = nullptr;

    // All three symbols must resolve; a library that lacks any one of them counts as absent, so no
    // call goes through a null pointer.
    bool loaded() const { return get_entry && set_progress && set_visible; }
};

const unity_library& unity() {
    static const unity_library library = [] {
        unity_library lib;
        // Kept open for the life of the process: its objects and main-loop callbacks outlive any scope.
        void* handle = ::dlopen("libunity.so.9", RTLD_NOW | RTLD_LOCAL);
        if (!handle) return lib;
        lib.get_entry = reinterpret_cast<unity_library::get_entry_fn>(::dlsym(handle, "unity_launcher_entry_get_for_desktop_id"));
        lib.set_progress = reinterpret_cast<unity_library::set_progress_fn>(::dlsym(handle, "unity_launcher_entry_set_progress"));
        lib.set_visible = reinterpret_cast<unity_library::set_visible_fn>(::dlsym(handle, "unity_launcher_entry_set_progress_visible"));
        return lib;
    }();
    return library;
}

}  // namespace

void show_launcher_progress(app_model& app, progress_status status, std::optional<std::uint64_t> percent) {
    const auto& lib = unity();
    if (!lib.loaded()) return;
    auto& launcher_entry = toolkit_of(app).launcher_entry;
    // The entry is cached in the toolkit and looked up again only while it is still null, so a
    // failed lookup is retried on the next call.
    if (!launcher_entry) {
        const std::string desktop_id = app.context.config.product_name + ".desktop";
        launcher_entry = gobject_ptr<GObject>::adopt(lib.get_entry(desktop_id.c_str()));
        if (!launcher_entry) return;
    }
    GObject* entry = launcher_entry.get();
    if (status == progress_status::none) {
        lib.set_visible(entry, FALSE);
        return;
    }
    // Indeterminate shows the bar without setting a value; a percentage above 100 is clamped
    // first, so 250 becomes 1.0 and 40 becomes 0.4.
    if (percent && status != progress_status::indeterminate)
        lib.set_progress(entry, static_cast<double>(std::min<std::uint64_t>(*percent, 100)) / 100.0);
    lib.set_visible(entry, TRUE);
}

}  // namespace fw::detail
