#pragma once
// Owning handles for the GLib and GObject resources the shell keeps beyond one function (locals
// use g_autoptr / g_autofree), and signal connections that end with their owner.
#include <memory>
#include <utility>

#include <glib-object.h>

namespace pos::shell {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// One strong reference to a GObject, released when the handle goes.
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

// Takes over a reference the caller already holds (a constructor's or a getter's "transfer full").
template <class T>
ObjectPtr<T> adopt(T* object) {
    return ObjectPtr<T>(object);
}

// Adds a reference of its own.
template <class T>
ObjectPtr<T> retain(T* object) {
    return ObjectPtr<T>(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// A signal handler that is disconnected when the connection goes, unless the object has gone
// first. The object is held weakly: connecting keeps nothing alive, and handlers whose data is
// about to be freed never run on a stale pointer.
class SignalConnection {
public:
    SignalConnection() { g_weak_ref_init(&object_, nullptr); }
    SignalConnection(gpointer instance, const char* signal, GCallback callback, gpointer data) {
        g_weak_ref_init(&object_, instance);
        id_ = g_signal_connect(instance, signal, callback, data);
    }
    ~SignalConnection() {
        disconnect();
        g_weak_ref_clear(&object_);
    }
    SignalConnection(SignalConnection&& other) noexcept : SignalConnection() { swap(other); }
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            swap(other);
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;

    void disconnect() {
        if (id_ == 0) return;
        if (gpointer object = g_weak_ref_get(&object_)) {
            if (g_signal_handler_is_connected(object, id_)) g_signal_handler_disconnect(object, id_);
            g_object_unref(object);
        }
        id_ = 0;
        g_weak_ref_set(&object_, nullptr);
    }

    bool connected() const { return id_ != 0; }

private:
    void swap(SignalConnection& other) noexcept {
        gpointer mine = g_weak_ref_get(&object_);
        gpointer theirs = g_weak_ref_get(&other.object_);
        g_weak_ref_set(&object_, theirs);
        g_weak_ref_set(&other.object_, mine);
        if (mine != nullptr) g_object_unref(mine);
        if (theirs != nullptr) g_object_unref(theirs);
        std::swap(id_, other.id_);
    }

    GWeakRef object_;
    gulong id_ = 0;
};

}  // namespace pos::shell
