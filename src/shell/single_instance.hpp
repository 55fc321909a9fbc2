#pragma once
// At most one running register per user session. The first start owns a well-known name on
// the session bus and serves one method there; a later start finds the owner, hands it its
// command-line arguments and working folder through that method and ends.
#include <functional>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "shell/gobject_handles.hpp"

namespace pos::shell {

inline constexpr const char* kSingleInstanceInterface = "org.SingleInstance.DBus";
inline constexpr const char* kSingleInstanceMethod = "ExecuteCallback";

using SecondInstanceCallback = std::function<void(std::vector<std::string> args, std::string cwd)>;

// "cz.talmeno.pos" -> "cz.talmeno.pos.SingleInstance" (the bus name) and
// "/cz/talmeno/pos/SingleInstance" (the object path).
std::string single_instance_bus_name(const std::string& app_id);
std::string single_instance_object_path(const std::string& app_id);

class SingleInstance {
public:
    enum class Role { Primary, Secondary };

    // Registers the object on `connection`, then asks for the name without queueing. When
    // another process owns it, calls its method with `args` and `cwd`, flushes the connection
    // and answers Secondary (the caller then ends). Throws std::runtime_error on a bus failure.
    // The callback runs on the thread whose main context was the thread-default one here.
    SingleInstance(GDBusConnection* connection, const std::string& app_id, SecondInstanceCallback callback,
                   const std::vector<std::string>& args, const std::string& cwd);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role role() const { return role_; }

private:
    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);

    // The object stays registered exactly as long as this instance exists, also when the
    // constructor gives up half-way.
    struct Registration {
        GDBusConnection* connection = nullptr;
        guint id = 0;
        Registration() = default;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration() {
            if (id != 0) g_dbus_connection_unregister_object(connection, id);
        }
    };

    ObjectPtr<GDBusConnection> connection_;
    SecondInstanceCallback callback_;
    Registration registration_;
    Role role_ = Role::Primary;
    std::string bus_name_;
};

}  // namespace pos::shell
