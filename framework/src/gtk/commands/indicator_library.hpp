// libayatana-appindicator, the desktop's tray protocol (StatusNotifierItem over D-Bus), loaded
// with dlopen when the first tray icon is made, so that an application without it runs on and only
// tray icons fail.
// Main thread.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "fw/app.hpp"
#include "fw/error.hpp"

namespace fw::detail::commands {

// The few entry points the tray uses; the indicator is a GObject.
struct indicator_api {
    GObject* (*create)(const char* id, const char* icon_name, int category) = nullptr;
    void (*set_status)(GObject* indicator, int status) = nullptr;
    void (*set_menu)(GObject* indicator, GtkMenu* menu) = nullptr;
    void (*set_icon_full)(GObject* indicator, const char* icon_name, const char* description) = nullptr;
    void (*set_icon_theme_path)(GObject* indicator, const char* path) = nullptr;
    void (*set_title)(GObject* indicator, const char* title) = nullptr;
    void (*set_label)(GObject* indicator, const char* label, const char* guide) = nullptr;
};

inline constexpr int indicator_category_application_status = 0;
inline constexpr int indicator_status_passive = 0;
inline constexpr int indicator_status_active = 1;

inline constexpr const char* default_indicator_library = "libayatana-appindicator3.so.1";

// Loaded once and kept for the life of the process (its GObject types cannot be unloaded), from the
// file that `app` names. A failure is not remembered: a later call tries again.
result<const indicator_api*> indicator_library(const app_handle& app);

// Which file indicator_library() opens for `app`; tests point it at one that does not exist.
void set_indicator_library_name(const app_handle& app, std::string file_name);

}  // namespace fw::detail::commands
