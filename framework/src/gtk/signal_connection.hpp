// A GObject signal handler that is disconnected when its owner goes away.
// Main thread (like the objects whose signals it connects).
#pragma once

#include <glib-object.h>

#include <utility>

#include "gtk/glib_ptr.hpp"

namespace fw::detail {

class signal_connection {
public:
    signal_connection() = default;

    // `callback` is the handler with the signal's own C signature; `data` must outlive the connection.
    template <typename Callback>
    static signal_connection connect(gpointer instance, const char* signal, Callback* callback, gpointer data) {
        const gulong id = g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(callback), data,
                                                nullptr, GConnectFlags{});
        return signal_connection(gobject_ptr<GObject>::retain(G_OBJECT(instance)), id);
    }

    signal_connection(signal_connection&& other) noexcept
        : m_instance(std::move(other.m_instance)), m_id(std::exchange(other.m_id, 0)) {}
    signal_connection& operator=(signal_connection&& other) noexcept {
        if (this != &other) {
            disconnect();
            m_instance = std::move(other.m_instance);
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    signal_connection(const signal_connection&) = delete;
    signal_connection& operator=(const signal_connection&) = delete;
    ~signal_connection() { disconnect(); }

    void disconnect() {
        if (m_id != 0 && m_instance && g_signal_handler_is_connected(m_instance.get(), m_id))
            g_signal_handler_disconnect(m_instance.get(), m_id);
        m_id = 0;
        m_instance.reset();
    }

private:
    signal_connection(gobject_ptr<GObject> instance, gulong id) : m_instance(std::move(instance)), m_id(id) {}

    gobject_ptr<GObject> m_instance;
    gulong m_id = 0;
};

}  // namespace fw::detail
