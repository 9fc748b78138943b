/*
 * Wraps one indicator from the tray library and keeps its picture, menu, label and title in step
 * with it. The constructor creates the indicator, connects its scroll signal and gives it an empty
 * menu and active status; the destructor undoes each step and deletes the icon file and the
 * private folder. A picture is encoded to PNG and written under a fresh name into the chosen
 * folder, or into a private folder made on first need. The indicator is then pointed at that file,
 * and the previous file is deleted. set_icon and set_icon_folder restore their earlier state when
 * showing fails. Scroll signals become tray events for the owning window while it lives.
 */
#include "gtk/commands/tray_icon.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "core/guarded_call.hpp"
#include "gtk/commands/core_commands.hpp"
#include "gtk/window_impl.hpp"

namespace fw::detail::commands {
namespace {

namespace fs = std::filesystem;

result<void> write_new_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    // Never through a link and never over a file that is there: the folder may be shared.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail("cannot write " + path.string() + ": " + std::strerror(errno));
    // Loops because write() may take only part of the buffer; EINTR retries the same chunk.
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Copied before close() and unlink(), which may overwrite errno.
            const std::string reason = std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            return fail("cannot write " + path.string() + ": " + reason);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return fail("cannot write " + path.string() + ": " + std::strerror(errno));
    return {};
}

const char* direction_name(GdkScrollDirection direction) {
    switch (direction) {
        case GDK_SCROLL_UP: return "up";
        case GDK_SCROLL_DOWN: return "down";
        case GDK_SCROLL_LEFT: return "left";
        case GDK_SCROLL_RIGHT: return "right";
        // Every other direction, including smooth scrolling, is reported as "smooth".
        default: return "smooth";
    }
}

}  // namespace

tray_icon::tray_icon(const indicator_api& api, const std::string& indicator_id, fs::path temp_root,
                     std::weak_ptr<window_impl> owner)
    : m_api(api), m_file_stem(indicator_id), m_owner(std::move(owner)), m_temp_root(std::move(temp_root)) {
    // When creation fails, the constructor stops with no signal, menu or status; new_tray checks
    // indicator() for this.
    m_indicator = gobject_ptr<GObject>::adopt(m_api.create(indicator_id.c_str(), "", indicator_category_application_status));
    if (!m_indicator) return;
    m_scroll = signal_connection::connect(m_indicator.get(), "scroll-event", on_scroll, this);
    // Kept so that set_menu(null) can fall back to it and the destructor can destroy it.
    m_empty_menu = gobject_ptr<GtkMenu>::retain(GTK_MENU(gtk_menu_new()));
    m_api.set_menu(m_indicator.get(), m_empty_menu.get());
    m_api.set_status(m_indicator.get(), indicator_status_active);
}

tray_icon::~tray_icon() {
    // Disconnected first so that no scroll callback reaches a half-destroyed object.
    m_scroll.disconnect();
    if (m_indicator) m_api.set_status(m_indicator.get(), indicator_status_passive);
    m_indicator.reset();
    m_menu.reset();
    if (m_empty_menu) gtk_widget_destroy(GTK_WIDGET(m_empty_menu.get()));
    std::error_code ignored;
    if (m_icon_file) fs::remove(*m_icon_file, ignored);
    // Runs after the icon file is deleted, because fs::remove deletes a folder only when it is
    // empty.
    if (m_private_folder) fs::remove(*m_private_folder, ignored);
}

void tray_icon::name(resource_id rid, std::string id) {
    m_rid = rid;
    m_id = std::move(id);
}

result<fs::path> tray_icon::icon_folder() {
    // A chosen folder wins; the private folder is made once and then reused.
    if (m_chosen_folder) return *m_chosen_folder;
    if (m_private_folder) return *m_private_folder;
    std::string pattern = (m_temp_root / "fw-tray-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))  // made 0700
        return fail("cannot make a folder for tray icons in " + m_temp_root.string() + ": " + std::strerror(errno));
    m_private_folder = fs::path(buffer.data());
    return *m_private_folder;
}

result<void> tray_icon::show_icon() {
    // The previous file is deleted only after the indicator names the new one.
    const auto previous = m_icon_file;
    if (!m_icon) {
        m_api.set_icon_full(m_indicator.get(), "", "");
        m_icon_file.reset();
    } else {
        auto folder = icon_folder();
        if (!folder) return std::unexpected(folder.error());
        auto png = encode_png(*m_icon);
        if (!png) return std::unexpected(png.error());
        // A new name for every picture: tray hosts keep what they read under a name.
        const std::string stem = m_file_stem + "-" + std::to_string(++m_icon_serial);
        const fs::path file = *folder / (stem + ".png");
        if (auto written = write_new_file(file, *png); !written) return written;
        m_api.set_icon_theme_path(m_indicator.get(), folder->c_str());
        m_api.set_icon_full(m_indicator.get(), stem.c_str(), m_id.c_str());
        m_icon_file = file;
    }
    std::error_code ignored;
    if (previous && previous != m_icon_file) fs::remove(*previous, ignored);
    return {};
}

result<void> tray_icon::set_icon(const rgba_image* icon) {
    // The old picture is kept so that a failed write or encode leaves it in place.
    auto kept = std::exchange(m_icon, icon ? std::optional<rgba_image>(*icon) : std::nullopt);
    auto shown = show_icon();
    if (!shown) m_icon = std::move(kept);
    return shown;
}

void tray_icon::set_menu(std::shared_ptr<menu_node> menu) {
    // The indicator switches menus before m_menu drops the old one, so the old menu outlives its
    // use.
    m_api.set_menu(m_indicator.get(), menu ? menu->shell() : m_empty_menu.get());
    m_menu = std::move(menu);
}

void tray_icon::set_title(const std::optional<std::string>& title) {
    // Both the label and its guide get the same text.
    const char* text = title ? title->c_str() : "";
    m_api.set_label(m_indicator.get(), text, text);
}

void tray_icon::set_tooltip(const std::optional<std::string>& tooltip) {
    m_api.set_title(m_indicator.get(), tooltip ? tooltip->c_str() : "");
}

void tray_icon::set_visible(bool visible) {
    m_api.set_status(m_indicator.get(), visible ? indicator_status_active : indicator_status_passive);
}

result<void> tray_icon::set_icon_folder(std::optional<fs::path> folder) {
    if (folder) {
        std::error_code error;
        if (!folder->is_absolute()) return fail("the tray icon folder must be an absolute path");
        if (!fs::is_directory(*folder, error)) return fail(folder->string() + " is not a folder");
    }
    auto kept = std::exchange(m_chosen_folder, std::move(folder));
    // Without a picture, only the folder is recorded and the next picture goes there. With one,
    // the picture is rewritten into the new folder and the old file is deleted.
    if (!m_icon) return {};
    auto shown = show_icon();
    if (!shown) m_chosen_folder = std::move(kept);
    return shown;
}

void tray_icon::on_scroll(GObject*, gint delta, GdkScrollDirection direction, gpointer data) {
    auto* self = static_cast<tray_icon*>(data);
    auto owner = self->m_owner.lock();
    // Scrolls that arrive after the window has gone or is closing are dropped.
    if (!owner || !owner->alive.load()) return;
    const json payload{{"id", self->m_id},
                       {"rid", self->m_rid},
                       {"type", "Scroll"},
                       {"delta", delta},
                       {"direction", direction_name(direction)}};
    guarded_call("tray icon scroll", [&] {
        // The replace handler turns invalid UTF-8 in the id into replacement characters instead of
        // throwing.
        dispatch_event(*owner, std::string(tray_event), payload.dump(-1, ' ', false, json::error_handler_t::replace));
    });
}

}  // namespace fw::detail::commands
