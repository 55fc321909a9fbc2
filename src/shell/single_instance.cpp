/*
 * Decides whether this process is the first start or a later one by asking the session bus for a
 * name derived from the application id. The constructor exports the object before it asks for the
 * name, so whoever finds the name taken also finds the method behind it. If another process holds
 * the name, the constructor sends the arguments and folder there in one blocking call and the role
 * becomes Secondary. In the owning process that call arrives in on_method_call, which unpacks it
 * and runs the stored callback.
 */
#include "shell/single_instance.hpp"

#include <stdexcept>

namespace pos::shell {

namespace {

// Must agree with kSingleInstanceInterface, kSingleInstanceMethod and the "(as&s)" unpacking in
// on_method_call. GIO checks incoming calls against this signature before dispatching them.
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
// A flag for the request, not a reply, though it shares the value 4 with kAlreadyOwner. It makes
// the bus answer kExists at once instead of queueing this process for the name.
constexpr guint32 kDoNotQueue = 4;

[[noreturn]] void fail(const char* what, const GError* error) {
    throw std::runtime_error(std::string(what) +
                             (error != nullptr ? std::string(": ") + error->message : std::string()));
}

}  // namespace

std::string single_instance_bus_name(const std::string& app_id) { return app_id + ".SingleInstance"; }

std::string single_instance_object_path(const std::string& app_id) {
    std::string path = "/";
    // Object path elements allow only ASCII letters, digits and underscores, so "my-app.pos" gives
    // "/my_app/pos/SingleInstance".
    for (char c : app_id) path += c == '.' ? '/' : (g_ascii_isalnum(c) ? c : '_');
    return path + "/SingleInstance";
}

SingleInstance::SingleInstance(GDBusConnection* connection, const std::string& app_id, SecondInstanceCallback callback,
                               const std::vector<std::string>& args, const std::string& cwd)
    : connection_(retain(connection)), callback_(std::move(callback)), bus_name_(single_instance_bus_name(app_id)) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (node == nullptr) fail("single-instance interface", error);
    static const GDBusInterfaceVTable vtable{&SingleInstance::on_method_call, nullptr, nullptr, {}};
    std::string path = single_instance_object_path(app_id);
    registration_.connection = connection_.get();
    // GIO keeps the raw `this` for later calls, so the instance must not move while registered. An
    // id of 0 means failure.
    registration_.id = g_dbus_connection_register_object(connection_.get(), path.c_str(), node->interfaces[0], &vtable,
                                                         this, nullptr, &error);
    if (registration_.id == 0) fail("registering the single-instance object", error);

    g_autoptr(GVariant) owner = g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", bus_name_.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, &error);
    if (owner == nullptr) fail("asking for the single-instance bus name", error);
    guint32 answer = 0;
    g_variant_get(owner, "(u)", &answer);
    // role_ is still Primary from its initialiser here.
    if (answer == kPrimaryOwner || answer == kAlreadyOwner) return;
    if (answer != kExists) throw std::runtime_error("unexpected answer to RequestName: " + std::to_string(answer));

    role_ = Role::Secondary;
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& arg : args) {
        // A D-Bus string must be UTF-8; an argument that is not is handed over repaired.
        g_autofree gchar* valid = g_utf8_make_valid(arg.c_str(), static_cast<gssize>(arg.size()));
        g_variant_builder_add(&list, "s", valid);
    }
    g_autofree gchar* valid_cwd = g_utf8_make_valid(cwd.c_str(), static_cast<gssize>(cwd.size()));
    // The running instance does nothing with the call, so neither its answer nor a failure
    // changes what this start does.
    g_autoptr(GError) call_error = nullptr;
    // Building the tuple consumes `list`. The wait is short because the owner replies before it
    // runs its callback.
    g_autoptr(GVariant) handed = g_dbus_connection_call_sync(
        connection_.get(), bus_name_.c_str(), path.c_str(), kSingleInstanceInterface, kSingleInstanceMethod,
        g_variant_new("(ass)", &list, valid_cwd), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &call_error);
    g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
}

// Members go in reverse order, so registration_ unregisters the object while connection_ still
// holds the connection.
SingleInstance::~SingleInstance() = default;

void SingleInstance::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SingleInstance*>(data);
    if (g_strcmp0(method, kSingleInstanceMethod) != 0) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                              method);
        return;
    }
    std::vector<std::string> args;
    g_autoptr(GVariantIter) iter = nullptr;
    const gchar* cwd = nullptr;
    g_variant_get(parameters, "(as&s)", &iter, &cwd);
    const gchar* arg = nullptr;
    while (g_variant_iter_next(iter, "&s", &arg)) args.emplace_back(arg);
    // `cwd` points into `parameters`, so it is copied before the reply, which gives up the
    // invocation that keeps them alive.
    std::string folder(cwd);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (self->callback_) self->callback_(std::move(args), std::move(folder));
}

}  // namespace pos::shell
