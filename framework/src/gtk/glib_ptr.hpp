// Owning handles for GObjects, GLib strings, errors and sources.
// Same thread rules as the object held: GTK and WebKit objects on the main thread only.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace fw::detail {

// One strong reference to a GObject (or a GObject-derived type T).
template <typename T>
class gobject_ptr {
public:
    gobject_ptr() = default;

    // Takes over a reference the caller owns (a "transfer full" return value).
    static gobject_ptr adopt(T* object) { return gobject_ptr(object); }
    // Adds a reference of its own; a floating reference (a fresh widget) is sunk into it.
    static gobject_ptr retain(T* object) {
        if (object) g_object_ref_sink(object);
        return gobject_ptr(object);
    }

    gobject_ptr(const gobject_ptr& other) : m_object(other.m_object) {
        if (m_object) g_object_ref(m_object);
    }
    gobject_ptr(gobject_ptr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    gobject_ptr& operator=(gobject_ptr other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~gobject_ptr() { reset(); }

    void reset() {
        if (auto* object = std::exchange(m_object, nullptr)) g_object_unref(object);
    }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    explicit gobject_ptr(T* object) : m_object(object) {}
    T* m_object = nullptr;
};

struct g_free_deleter {
    void operator()(void* p) const { g_free(p); }
};
using gchar_ptr = std::unique_ptr<gchar, g_free_deleter>;

struct g_error_deleter {
    void operator()(GError* e) const { g_error_free(e); }
};
using gerror_ptr = std::unique_ptr<GError, g_error_deleter>;

struct g_source_deleter {
    void operator()(GSource* s) const { g_source_unref(s); }
};
using gsource_ptr = std::unique_ptr<GSource, g_source_deleter>;

struct g_bytes_deleter {
    void operator()(GBytes* b) const { g_bytes_unref(b); }
};
using gbytes_ptr = std::unique_ptr<GBytes, g_bytes_deleter>;

// The message of an error a GLib call left behind, or `fallback` when it left none.
inline const char* message_of(const gerror_ptr& error, const char* fallback = "unknown error") {
    return error && error->message ? error->message : fallback;
}

}  // namespace fw::detail
