// Web-view windows: the builder, the handle found by label, window events and download events.
// window::build and the queries: main thread. The requests marked "any thread" are carried out on the main loop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fw/error.hpp"
#include "fw/url.hpp"

namespace fw {

class app_handle;

namespace detail {
struct window_impl;
}

struct logical_size {
    double width = 0;
    double height = 0;
};

struct logical_position {
    double x = 0;
    double y = 0;
};

struct window_event {
    enum class kind { destroyed, close_requested, moved, resized, focused, unfocused };
    kind type;
    logical_position position{};  // moved
    logical_size size{};          // resized
};

struct download_event {
    enum class kind { requested, finished };
    kind type;
    fw::url url;  // the address the download was asked for, before any redirect
    // requested: the destination the web view proposes (the handler may change it);
    // finished: the file written, if any.
    std::optional<std::filesystem::path> destination;
    bool success = false;  // finished only
    // Where redirects led, when the data comes from another address than `url`.
    std::optional<fw::url> redirected_to{};
};

class window;
// For a requested download: true goes on, false cancels. For a finished one the answer is ignored.
using download_handler = std::function<bool(const window&, download_event&)>;

enum class progress_status { none = 0, normal = 1, indeterminate = 2, paused = 3, error = 4 };

struct window_options {
    std::string label{};
    fw::url url{};  // loaded from the network, or from the application's own scheme
    std::string title{};
    logical_size inner_size{800, 600};
    std::optional<logical_size> min_inner_size{};
    bool resizable = true;
    bool transparent = false;
    bool decorations = true;
    bool always_on_top = false;
    bool visible = true;
    bool focused = true;
    download_handler on_download{};
};

class window {
public:
    // Builds and shows the window with every option applied before it is first shown. An error when the
    // application is not running, off the main thread, or when a live window has the same label.
    static result<window> build(const app_handle& app, window_options options);

    const std::string& label() const;
    app_handle app() const;
    bool alive() const;

    // Any thread. The progress on the desktop launcher's entry for "<product name>.desktop": none hides
    // it, the other states show it and a percentage (0 to 100) sets the filled share. Nothing happens
    // where the launcher library or a launcher is missing, or once the window is gone.
    void set_progress_bar(progress_status status, std::optional<std::uint64_t> percent) const;
    // Any thread. Closes the window as a user's close that nothing holds back would: the listeners get
    // close_requested, then destroyed.
    void close() const;

    explicit window(std::shared_ptr<detail::window_impl> impl) : m_impl(std::move(impl)) {}
    const std::shared_ptr<detail::window_impl>& internal() const { return m_impl; }

private:
    std::shared_ptr<detail::window_impl> m_impl;
};

}  // namespace fw
