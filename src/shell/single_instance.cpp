#include "shell/single_instance.hpp"

#include <stdexcept>

namespace pos::shell {

namespace {

constexpr const char* kIntrospection =
    "<node>"
    "  <interface name='org.SingleInstance.DBus'>"
    "    <method name='ExecuteCallback'>"
    "      <arg type='as' name='args' direction='in'/>"
    "      <arg type='s' name='cwd' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

// Replies of org.freedesktop.DBus.RequestName.
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kExists = 3;
constexpr guint32 kAlreadyOwner = 4;
constexpr guint32 kDoNotQueue = 4;

[[noreturn]] void fail(const char* what, GError* error) {
    std::string text = std::string(what) + (error != nullptr ? std::string(": ") + error->message : std::string());
    if (error != nullptr) g_error_free(error);
    throw std::runtime_error(text);
}

}  // namespace

std::string single_instance_bus_name(const std::string& app_id) { return app_id + ".SingleInstance"; }

std::string single_instance_object_path(const std::string& app_id) {
    std::string path = "/";
    for (char c : app_id) path += c == '.' ? '/' : (g_ascii_isalnum(c) ? c : '_');
    return path + "/SingleInstance";
}

SingleInstance::SingleInstance(GDBusConnection* connection, const std::string& app_id,
                               SecondInstanceCallback callback, const std::vector<std::string>& args,
                               const std::string& cwd)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
      callback_(std::move(callback)),
      bus_name_(single_instance_bus_name(app_id)) {
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (node == nullptr) fail("single-instance interface", error);
    static const GDBusInterfaceVTable vtable{&SingleInstance::on_method_call, nullptr, nullptr, {}};
    std::string path = single_instance_object_path(app_id);
    registration_ = g_dbus_connection_register_object(connection_, path.c_str(), node->interfaces[0], &vtable,
                                                      this, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (registration_ == 0) fail("registering the single-instance object", error);

    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", bus_name_.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, &error);
    if (reply == nullptr) fail("asking for the single-instance bus name", error);
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    if (answer == kPrimaryOwner || answer == kAlreadyOwner) return;
    if (answer != kExists) throw std::runtime_error("unexpected answer to RequestName: " + std::to_string(answer));

    role_ = Role::Secondary;
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& arg : args) {
        // A D-Bus string must be UTF-8; an argument that is not is handed over repaired.
        gchar* valid = g_utf8_make_valid(arg.c_str(), static_cast<gssize>(arg.size()));
        g_variant_builder_add(&list, "s", valid);
        g_free(valid);
    }
    gchar* valid_cwd = g_utf8_make_valid(cwd.c_str(), static_cast<gssize>(cwd.size()));
    GVariant* parameters = g_variant_new("(ass)", &list, valid_cwd);
    g_free(valid_cwd);
    reply = g_dbus_connection_call_sync(connection_, bus_name_.c_str(), path.c_str(), kSingleInstanceInterface,
                                        kSingleInstanceMethod, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                                        nullptr, &error);
    if (reply != nullptr) g_variant_unref(reply);
    else g_clear_error(&error);  // the running instance does nothing with it either way
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
}

SingleInstance::~SingleInstance() {
    if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
    g_object_unref(connection_);
}

void SingleInstance::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SingleInstance*>(data);
    if (g_strcmp0(method, kSingleInstanceMethod) != 0) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "no method %s", method);
        return;
    }
    std::vector<std::string> args;
    GVariantIter* iter = nullptr;
    const gchar* cwd = nullptr;
    g_variant_get(parameters, "(as&s)", &iter, &cwd);
    const gchar* arg = nullptr;
    while (g_variant_iter_next(iter, "&s", &arg)) args.emplace_back(arg);
    g_variant_iter_free(iter);
    std::string folder(cwd);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (self->callback_) self->callback_(std::move(args), std::move(folder));
}

}  // namespace pos::shell
