// Owning handles for GLib and GObject values: each releases with the matching free function.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>
#include <memory>

namespace corvana::shell::gtk {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

// Takes a reference that the caller owns ("transfer full").
template <typename T> ObjectPtr<T> adopt(T* object) {
    return ObjectPtr<T>(object);
}

// Adds a reference to an object owned elsewhere ("transfer none").
template <typename T> ObjectPtr<T> retain(T* object) {
    return ObjectPtr<T>(object == nullptr ? nullptr : static_cast<T*>(g_object_ref(object)));
}

struct CharFree {
    void operator()(gchar* text) const { g_free(text); }
};
using CharPtr = std::unique_ptr<gchar, CharFree>;

struct BytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

} // namespace corvana::shell::gtk
