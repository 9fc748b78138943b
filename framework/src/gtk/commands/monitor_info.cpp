/*
 * Turns GDK monitors into the JSON objects that pages see. GDK gives rectangles in logical pixels,
 * so each one is multiplied by that monitor's own scale factor to get physical pixels.
 * monitor_json builds one object, all_monitors_json lists every monitor, and monitor_at_json scans
 * them for a physical point.
 */
#include "gtk/commands/monitor_info.hpp"

namespace fw::detail::commands {
namespace {

// Example: x 10 and width 1920 at scale 2 become x 20 and width 3840.
json rectangle_json(const GdkRectangle& r, int scale) {
    return json{{"position", {{"x", r.x * scale}, {"y", r.y * scale}}},
                {"size", {{"width", r.width * scale}, {"height", r.height * scale}}}};
}

}  // namespace

json monitor_json(GdkMonitor* monitor) {
    if (!monitor) return nullptr;
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry{};
    GdkRectangle work_area{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work_area);
    json out = rectangle_json(geometry, scale);
    const char* model = gdk_monitor_get_model(monitor);
    // An empty model string gives null, the same as no model.
    out["name"] = model && *model ? json(model) : json(nullptr);
    out["workArea"] = rectangle_json(work_area, scale);
    out["scaleFactor"] = scale;
    return out;
}

json all_monitors_json(GdkDisplay* display) {
    json out = json::array();
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) out.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return out;
}

json monitor_at_json(GdkDisplay* display, double x, double y) {
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        const int scale = gdk_monitor_get_scale_factor(monitor);
        GdkRectangle r{};
        gdk_monitor_get_geometry(monitor, &r);
        // Each monitor is tested against its own scaled, half-open area. Example: x 0 and width
        // 1920 at scale 2 holds x from 0 up to but not including 3840, so a point on a shared edge
        // matches only the next monitor.
        if (x >= r.x * scale && x < (r.x + r.width) * scale && y >= r.y * scale && y < (r.y + r.height) * scale)
            return monitor_json(monitor);
    }
    return nullptr;
}

}  // namespace fw::detail::commands
