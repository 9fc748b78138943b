/*
 * Loads the tray indicator library once per process with dlopen, looks up the seven functions the
 * tray calls into an indicator_api, and caches that table so later calls return it without opening
 * the file again. The file comes from the app's toolkit state, which set_indicator_library_name
 * changes.
 */
#include "gtk/commands/indicator_library.hpp"

#include <dlfcn.h>

#include <optional>

#include "gtk/app_toolkit.hpp"

namespace fw::detail::commands {
namespace {

// A function-local static that stays empty until a load succeeds; that is how a failed load gets
// retried on the next call.
std::optional<indicator_api>& loaded() {
    static std::optional<indicator_api> api;
    return api;
}

template <typename F>
bool bind(void* library, const char* symbol, F& target) {
    void* found = ::dlsym(library, symbol);
    if (!found) return false;
    // dlsym returns an untyped pointer, and casting it to the exact function-pointer type F lets
    // callers call it with typed arguments.
    target = reinterpret_cast<F>(found);
    return true;
}

}  // namespace

void set_indicator_library_name(const app_handle& app, std::string file_name) {
    toolkit_of(*app.internal()).indicator_library_name = std::move(file_name);
}

result<const indicator_api*> indicator_library(const app_handle& app) {
    if (loaded()) return &*loaded();
    const std::string& chosen = toolkit_of(*app.internal()).indicator_library_name;
    // An empty configured name falls back to default_indicator_library.
    const std::string name = chosen.empty() ? std::string(default_indicator_library) : chosen;
    void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        return fail("tray icons need " + name + ", which cannot be loaded: " + (reason ? reason : "unknown error"));
    }
    indicator_api api;
    // The && chain stops at the first missing symbol. A partial table is never stored; the handle
    // is closed instead.
    const bool complete = bind(library, "app_indicator_new", api.create) &&
                          bind(library, "app_indicator_set_status", api.set_status) &&
                          bind(library, "app_indicator_set_menu", api.set_menu) &&
                          bind(library, "app_indicator_set_icon_full", api.set_icon_full) &&
                          bind(library, "app_indicator_set_icon_theme_path", api.set_icon_theme_path) &&
                          bind(library, "app_indicator_set_title", api.set_title) &&
                          bind(library, "app_indicator_set_label", api.set_label);
    if (!complete) {
        ::dlclose(library);
        return fail("tray icons need " + name + ", which lacks the functions they use");
    }
    // Never closed: the library has registered its GObject types.
    loaded() = api;
    return &*loaded();
}

}  // namespace fw::detail::commands
