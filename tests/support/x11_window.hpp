#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace test_support {

struct window_geometry {
    int x = 0;  // upper-left corner on the screen
    int y = 0;
    int width = 0;
    int height = 0;
};

// A window on an X display, driven with xdotool and read with xwininfo and xprop. Works without a
// window manager: focus goes straight to the window, and closing asks the client as a window manager would.
// Any thread; each call runs the tool to completion (bounded by a few seconds).
class x11_window {
public:
    x11_window(std::string display, unsigned long id) : m_display(std::move(display)), m_id(id) {}

    // Polls for a viewable window whose name is exactly `name` (byte for byte).
    static std::optional<x11_window> wait_for(const std::string& display, std::string_view name,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(10));

    const std::string& display() const { return m_display; }
    unsigned long id() const { return m_id; }

    std::optional<std::string> name() const;
    bool exists() const;
    // Waits until the window is destroyed.
    bool wait_gone(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Focuses the window, waits until it has the focus, then types `keys` (xdotool key names:
    // "Return", "Escape", "Tab", "alt+q"; several separated by spaces). Sending keys to a window
    // directly (XSendEvent) would be ignored by GTK.
    bool press_keys(std::string_view keys) const;
    // Moves the pointer to (x, y) inside the window and clicks the first button.
    bool click(int x, int y) const;

    std::optional<window_geometry> geometry() const;
    // The value of a property as xprop prints it after " = " (strings keep their quotes); nothing
    // when the window lacks it.
    std::optional<std::string> property(std::string_view property_name) const;

    // How many of the window's own pixels have each colour (0xRRGGBB, alpha left out); read from the
    // window, not the screen, so that what a transparent window drew shows without a compositor.
    std::optional<std::map<std::uint32_t, std::size_t>> colour_counts() const;

    // Sends WM_DELETE_WINDOW, the close request of the title bar's close button. False when the
    // window does not take that request or the request could not be sent.
    bool request_close() const;

private:
    std::string m_display;
    unsigned long m_id;
};

}  // namespace test_support
