#include "shell/shell.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <libsoup/soup.h>

#include "base/json.hpp"
#include "base/logging.hpp"

#include "shell/assets.hpp"
#include "shell/bridge_script.hpp"
#include "shell/dialog_answers.hpp"
#include "shell/dialogs.hpp"
#include "shell/gobject_handles.hpp"
#include "shell/policy.hpp"

namespace pos::shell {

namespace {

constexpr std::string_view kShellTarget = "talmeno_pos::shell";
constexpr std::string_view kStartupStep = "start-up: ";

// Driven by WebDriver, the window is photographed by WebKit only once the page has drawn a frame
// after the request, and a page painted without composited layers draws one only when something
// in it changes: on a screen that stands still (the wizard, the login tiles) a screenshot never
// answers. Under automation the page therefore changes one pixel of its own a few times a second,
// out of sight and out of the pointer's way, so there is always a next frame; a window started
// without --automation gets no such script.
constexpr std::string_view kAutomationRepaintScript = R"JS((() => {
  if (window.top !== window) return;
  const start = () => {
    const dot = document.createElement("div");
    dot.setAttribute("aria-hidden", "true");
    dot.style.cssText =
      "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647;background:transparent";
    document.documentElement.appendChild(dot);
    let on = false;
    setInterval(() => {
      on = !on;
      dot.style.backgroundColor = on ? "rgba(0,0,0,0.004)" : "transparent";
    }, 200);
  };
  if (document.documentElement) start();
  else document.addEventListener("DOMContentLoaded", start, { once: true });
})();)JS";

gboolean run_job(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void free_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

struct ReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};

// One call's reply channel. Lives until the call is answered; it is only touched, and freed,
// on the main thread, however many worker-side copies of the reply function exist.
//
// The answer crosses to the page as {ok, text} with the reply's JSON text as a plain string and
// the bridge script parses it there: a value built here would be re-encoded by WebKit on its
// way to the page, which does not keep the order of an object's keys. The text goes in ASCII
// (ascii_reply_text): WebKit copies a string with Czech letters between its processes at two
// bytes a character and one that is all ASCII at one, so a page of names crosses at about half
// the size (measured: a 50-product page arrives 0.2 ms sooner).
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(retain(context)) {}
    ~PendingReply() {
        // A call that nobody answered still gets exactly one answer.
        if (!done_) send(false, nlohmann::json("the call was dropped without an answer").dump());
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void send(bool ok, const std::string& json) {
        if (done_) return;
        done_ = true;
        JSCContext* context = context_.get();
        g_autoptr(GBytes) bytes = g_bytes_new(json.data(), json.size());
        g_autoptr(JSCValue) text = jsc_value_new_string_from_bytes(context, bytes);
        g_autoptr(JSCValue) flag = jsc_value_new_boolean(context, ok ? TRUE : FALSE);
        g_autoptr(JSCValue) answer = jsc_value_new_object(context, nullptr, nullptr);
        jsc_value_object_set_property(answer, "ok", flag);
        jsc_value_object_set_property(answer, "text", text);
        webkit_script_message_reply_return_value(reply_.get(), answer);
        if (jsc_context_get_exception(context) != nullptr) jsc_context_clear_exception(context);
    }

private:
    std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> reply_;
    ObjectPtr<JSCContext> context_;
    bool done_ = false;
};

// A reply function safe to call, copy and drop on any thread.
Reply make_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
    std::shared_ptr<PendingReply> pending(new PendingReply(reply, context),
                                          [](PendingReply* p) { run_on_main([p] { delete p; }); });
    return [pending](bool ok, std::string json) {
        // Escaped by the caller's thread, which for a command is the worker that made the text.
        run_on_main([pending, ok, json = ascii_reply_text(std::move(json))] { pending->send(ok, json); });
    };
}

LogLevel page_level(const nlohmann::json& level) {
    if (level.is_number_integer()) {
        switch (level.get<int>()) {
            case 1: return LogLevel::Trace;
            case 2: return LogLevel::Debug;
            case 3: return LogLevel::Info;
            case 4: return LogLevel::Warn;
            case 5: return LogLevel::Error;
            default: return LogLevel::Info;
        }
    }
    if (level.is_string()) {
        std::string name = level.get<std::string>();
        for (auto& c : name) c = static_cast<char>(g_ascii_tolower(c));
        if (name == "trace") return LogLevel::Trace;
        if (name == "debug") return LogLevel::Debug;
        if (name == "warn" || name == "warning") return LogLevel::Warn;
        if (name == "error") return LogLevel::Error;
    }
    return LogLevel::Info;
}

}  // namespace

void run_on_main(std::function<void()> job) {
    GMainContext* main = g_main_context_default();
    if (g_main_context_is_owner(main)) {
        job();
        return;
    }
    // Not g_main_context_invoke: from a worker it may acquire the main context while the
    // loop is between two iterations and run the job right there, off the main thread.
    g_autoptr(GSource) source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_job, new std::function<void()>(std::move(job)), free_job);
    g_source_attach(source, main);
}

struct Shell::Impl {
    AppInfo info;
    std::vector<std::string> args;
    bool automation = false;

    struct Service {
        const char* name;
        std::function<void()> init;
    };
    std::vector<Service> services;
    bool second_start = false;

    bool dialogs = false;
    std::optional<DialogAnswers> answers;
    bool opener = false;
    LogWriter writer;
    SecondInstanceCallback on_second_instance;
    std::unique_ptr<SingleInstance> single_instance;

    CommandHandler commands;
    std::function<void(Shell&)> setup;
    std::function<void()> on_exit;
    bool setup_done = false;
    bool page_loaded = false;
    // Command calls that came while the setup step ran: a box it shows runs a nested event
    // loop, and the page must still not reach the back end before the setup has returned.
    std::vector<std::pair<CommandCall, Reply>> early_calls;

    Shell* self = nullptr;
    ObjectPtr<GtkApplication> app;
    // Borrowed: GTK owns its toplevels and the window its view. Both are cleared when the
    // window is destroyed.
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::string key = new_bridge_key();
    // Every handler that was given this Impl as its data. Some of the objects (the default web
    // context above all) outlive the shell, so the handlers go with it.
    std::vector<SignalConnection> signals;

    ~Impl() { signals.clear(); }

    void connect(gpointer instance, const char* signal, GCallback callback) {
        signals.emplace_back(instance, signal, callback, this);
    }

    void log(LogLevel level, std::string_view message) const {
        if (writer) {
            writer(level, kShellTarget, message);
            return;
        }
        GLogLevelFlags flags = level == LogLevel::Error  ? G_LOG_LEVEL_CRITICAL
                               : level == LogLevel::Warn ? G_LOG_LEVEL_WARNING
                               : level == LogLevel::Info ? G_LOG_LEVEL_INFO
                                                         : G_LOG_LEVEL_DEBUG;
        g_log("talmeno_pos::shell", flags, "%.*s", static_cast<int>(message.size()), message.data());
    }

    // ---- app:// -----------------------------------------------------------------------

    static void on_app_request(WebKitURISchemeRequest* request, gpointer) {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        if (!is_app_uri(uri)) {
            g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
            webkit_uri_scheme_request_finish_error(request, error);
            return;
        }
        AssetResponse answer = serve_asset(app_assets(), webkit_uri_scheme_request_get_path(request));
        auto* body = new std::string(std::move(answer.body));
        g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
            body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
        g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
        g_autoptr(WebKitURISchemeResponse) response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
        webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : answer.headers)
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, response);
    }

    // ---- bridge -----------------------------------------------------------------------

    static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                      gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        const char* page_uri = impl->view != nullptr ? webkit_web_view_get_uri(impl->view) : nullptr;
        std::string uri = page_uri != nullptr ? page_uri : "";
        if (!jsc_value_is_object(message) || !bridge_message_allowed(uri, message_string(message, "key"), impl->key)) {
            impl->log(LogLevel::Warn,
                      "refused a bridge message that did not come from the application page's bridge (page " + uri +
                          ")");
            webkit_script_message_reply_return_error_message(reply, "refused");
            return TRUE;
        }
        std::string cmd = message_string(message, "cmd");
        Reply answer = make_reply(reply, jsc_value_get_context(message));

        CommandCall call;
        call.name = cmd;
        g_autoptr(JSCValue) args = jsc_value_object_get_property(message, "args");
        if (args != nullptr && (jsc_value_is_array_buffer(args) || jsc_value_is_typed_array(args))) {
            call.bytes = true;
            call.json.clear();
        } else if (args != nullptr) {
            g_autofree gchar* json = jsc_value_to_json(args, 0);
            call.json = json != nullptr ? json : "null";
        } else {
            call.json = "null";
        }
        if (jsc_context_get_exception(jsc_value_get_context(message)) != nullptr)
            jsc_context_clear_exception(jsc_value_get_context(message));

        if (cmd == kDialogOpen || cmd == kDialogSave) {
            impl->file_dialog(cmd == kDialogSave ? FileDialogKind::Save : FileDialogKind::Open, call,
                              std::move(answer));
            return TRUE;
        }
        if (cmd == kLog) {
            impl->page_log(call);
            answer(true, "null");
            return TRUE;
        }
        if (!impl->setup_done) {
            impl->early_calls.emplace_back(std::move(call), std::move(answer));
            return TRUE;
        }
        impl->dispatch(call, answer);
        return TRUE;
    }

    void dispatch(const CommandCall& call, const Reply& answer) {
        bool taken = commands && commands(call, answer);
        if (!taken) answer(false, nlohmann::json("Command " + call.name + " not found").dump());
    }

    void file_dialog(FileDialogKind kind, const CommandCall& call, Reply answer) {
        if (!dialogs) {
            answer(false, nlohmann::json("the dialog service is not installed").dump());
            return;
        }
        nlohmann::json raw = call.bytes ? nlohmann::json() : nlohmann::json::parse(call.json, nullptr, false);
        FileDialogOptions options = parse_file_dialog_options(raw);
        if (answers) {
            DialogAnswer next = answers->take();
            if (next.queue_empty) log(LogLevel::Warn, "dialog answer queue is empty: answering cancelled");
            std::vector<std::string> paths;
            if (next.path) paths.push_back(*next.path);
            answer(true, file_dialog_result(options, paths).dump());
            return;
        }
        show_file_dialog(window, kind, options, [answer](nlohmann::json result) { answer(true, result.dump()); });
    }

    void page_log(const CommandCall& call) const {
        if (call.bytes) return;
        nlohmann::json record = nlohmann::json::parse(call.json, nullptr, false);
        if (!record.is_object()) return;
        auto message = record.find("message");
        std::string text = message == record.end() ? std::string()
                           : message->is_string()  ? message->get<std::string>()
                                                   : message->dump();
        LogLevel level = page_level(record.contains("level") ? record["level"] : nlohmann::json());
        // A step of the start-up that the page reached gets its time from the process start,
        // as the start-up's own steps do.
        if (level == LogLevel::Info && text.starts_with(kStartupStep))
            text += fmt::format(" at {:.0f} ms", logging::ms_since_process_start());
        if (writer) writer(level, "webview", text);
        else log(level, text);
    }

    // ---- navigation, links, dialogs of the script --------------------------------------

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        guint modifiers = webkit_navigation_action_get_modifiers(action);
        guint button = webkit_navigation_action_get_mouse_button(action);
        // A link activated from the keyboard is a click of the main button to the page.
        if (button == 0 && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
            button = 1;
        NavigationRequest request;
        request.uri = uri != nullptr ? uri : "";
        request.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        request.mouse_button = button;
        request.ctrl = (modifiers & GDK_CONTROL_MASK) != 0;
        request.shift = (modifiers & GDK_SHIFT_MASK) != 0;
        request.alt = (modifiers & GDK_MOD1_MASK) != 0;
        request.meta = (modifiers & (GDK_META_MASK | GDK_SUPER_MASK)) != 0;
        Navigation verdict = decide_navigation(request);
        if (verdict == Navigation::OpenExternal && !impl->opener) verdict = Navigation::Refuse;
        switch (verdict) {
            case Navigation::Allow: webkit_policy_decision_use(decision); break;
            case Navigation::OpenExternal: {
                webkit_policy_decision_ignore(decision);
                impl->log(LogLevel::Debug,
                          std::string("opening ") + request.uri.data() + " with the desktop's handler");
                g_autoptr(GError) error = nullptr;
                if (!gtk_show_uri_on_window(impl->window, request.uri.data(), GDK_CURRENT_TIME, &error))
                    impl->log(LogLevel::Warn,
                              std::string("could not open ") + request.uri.data() + ": " + error->message);
                break;
            }
            case Navigation::Refuse:
                webkit_policy_decision_ignore(decision);
                impl->log(LogLevel::Info, std::string("refused navigation to ") + request.uri.data());
                break;
        }
        return TRUE;
    }

    static void on_script_dialog_response(GtkDialog* box, gint response, gpointer data) {
        auto* dialog = static_cast<WebKitScriptDialog*>(data);
        if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
            webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
        webkit_script_dialog_close(dialog);
        gtk_widget_destroy(GTK_WIDGET(box));  // drops the handler and with it the dialog's reference
    }

    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        // Under WebDriver the session answers the page's boxes itself.
        if (impl->automation || !impl->dialogs) return FALSE;
        WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
        if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
        bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
        GtkWidget* box = gtk_message_dialog_new(
            impl->window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
            confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
            webkit_script_dialog_get_message(dialog));
        gtk_window_set_title(GTK_WINDOW(box), impl->info.product_name.c_str());
        // The handler holds the page's dialog for as long as the box can answer it.
        g_signal_connect_data(
            box, "response", G_CALLBACK(on_script_dialog_response), webkit_script_dialog_ref(dialog),
            [](gpointer dialog, GClosure*) { webkit_script_dialog_unref(static_cast<WebKitScriptDialog*>(dialog)); },
            GConnectFlags{});
        gtk_widget_show(box);
        return TRUE;
    }

    // ---- automation ---------------------------------------------------------------------

    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
        return static_cast<Impl*>(data)->view;
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
        webkit_application_info_set_name(info, impl->info.product_name.c_str());
        webkit_application_info_set_version(info, static_cast<guint64>(impl->info.version[0]),
                                            static_cast<guint64>(impl->info.version[1]),
                                            static_cast<guint64>(impl->info.version[2]));
        webkit_automation_session_set_application_info(session, info);
        impl->connect(session, "create-web-view", G_CALLBACK(on_create_web_view));
    }

    // Once per start: the end of the start-up's own steps; the page then draws its first screen.
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        if (event != WEBKIT_LOAD_FINISHED || impl->page_loaded) return;
        impl->page_loaded = true;
        impl->log(LogLevel::Info, fmt::format("start-up: page loaded at {:.0f} ms", logging::ms_since_process_start()));
    }

    static void on_view_close(WebKitWebView*, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        if (impl->window != nullptr) gtk_widget_destroy(GTK_WIDGET(impl->window));
    }

    static void on_window_destroy(GtkWidget*, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        impl->window = nullptr;
        impl->view = nullptr;
    }

    // ---- window -------------------------------------------------------------------------

    static void on_activate(GApplication*, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        if (impl->window != nullptr) return;
        impl->create_window();
        impl->log(LogLevel::Info,
                  fmt::format("start-up: window shown at {:.0f} ms", logging::ms_since_process_start()));
        if (impl->setup) impl->setup(*impl->self);
        impl->setup_done = true;
        for (auto& [call, answer] : std::exchange(impl->early_calls, {})) impl->dispatch(call, answer);
    }

    static void on_shutdown(GApplication*, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        if (impl->setup_done && impl->on_exit) impl->on_exit();
    }

    void create_window() {
        WebKitWebContext* context = webkit_web_context_get_default();
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, "app");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
        // The default context outlives the shell and a scheme cannot be taken back, so the
        // handler carries no pointer to us.
        webkit_web_context_register_uri_scheme(context, "app", on_app_request, nullptr, nullptr);
        if (automation) {
            webkit_web_context_set_automation_allowed(context, TRUE);
            connect(context, "automation-started", G_CALLBACK(on_automation_started));
        }

        g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
        std::string handler(kBridgeHandler);
        std::string signal = "script-message-with-reply-received::" + handler;
        connect(content, signal.c_str(), G_CALLBACK(on_bridge_message));
        webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
        std::string source = bridge_script(key);
        const gchar* allow[] = {"app://localhost/*", nullptr};
        g_autoptr(WebKitUserScript) script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(content, script);
        if (automation) {
            g_autoptr(WebKitUserScript) repaint = webkit_user_script_new(
                std::string(kAutomationRepaintScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow, nullptr);
            webkit_user_content_manager_add_script(content, repaint);
        }

        g_autoptr(WebKitSettings) settings = webkit_settings_new();
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        // The page is forms and tables: painted on the processor it draws a change in a few
        // milliseconds, while composited layers cost every frame a round through GL, which on a
        // station without a working driver (or a virtual display) is GL emulated in software and
        // holds up the main loop the commands answer on.
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, "is-controlled-by-automation",
                                            automation ? TRUE : FALSE, nullptr));
        connect(view, "decide-policy", G_CALLBACK(on_decide_policy));
        connect(view, "script-dialog", G_CALLBACK(on_script_dialog));
        connect(view, "close", G_CALLBACK(on_view_close));
        connect(view, "load-changed", G_CALLBACK(on_load_changed));

        window = GTK_WINDOW(gtk_application_window_new(app.get()));
        gtk_window_set_title(window, info.title.c_str());
        gtk_window_set_default_size(window, info.width, info.height);
        GdkGeometry hints{};
        hints.min_width = info.min_width;
        hints.min_height = info.min_height;
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        connect(window, "destroy", G_CALLBACK(on_window_destroy));
        if (info.maximized) gtk_window_maximize(window);
        gtk_widget_show_all(GTK_WIDGET(window));
        webkit_web_view_load_uri(view, std::string(kAppStartUri).c_str());
    }
};

Shell::Shell(int argc, char** argv, AppInfo info) : impl_(std::make_unique<Impl>()) {
    impl_->self = this;
    impl_->info = std::move(info);
    for (int i = 0; i < argc; ++i) {
        impl_->args.emplace_back(argv[i]);
        if (i > 0 && std::string_view(argv[i]) == "--automation") impl_->automation = true;
    }
}

Shell::~Shell() = default;

void Shell::install_dialogs() {
    impl_->services.push_back({"dialogs", [impl = impl_.get()] {
                                   impl->dialogs = true;
                                   impl->answers = DialogAnswers::from_environment();
                               }});
}

void Shell::install_logging(std::function<void()> init, LogWriter writer) {
    impl_->services.push_back({"logging", [impl = impl_.get(), init = std::move(init), writer = std::move(writer)] {
                                   if (init) init();
                                   impl->writer = writer;
                               }});
}

void Shell::install_opener() {
    impl_->services.push_back({"opener", [impl = impl_.get()] { impl->opener = true; }});
}

void Shell::install_single_instance(SecondInstanceCallback callback) {
    impl_->on_second_instance = std::move(callback);
    impl_->services.push_back(
        {"single-instance", [impl = impl_.get()] {
             g_autoptr(GError) error = nullptr;
             g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
             if (bus == nullptr) {
                 // A register must still start on a desktop without a
                 // session bus; it just cannot guard against a second copy.
                 impl->log(LogLevel::Warn, std::string("no session bus, single-instance guard off: ") + error->message);
                 return;
             }
             g_autofree gchar* cwd = g_get_current_dir();
             impl->single_instance = std::make_unique<SingleInstance>(bus, impl->info.id, impl->on_second_instance,
                                                                      impl->args, std::string(cwd));
             if (impl->single_instance->role() == SingleInstance::Role::Secondary) impl->second_start = true;
         }});
}

void Shell::set_command_handler(CommandHandler handler) { impl_->commands = std::move(handler); }
void Shell::set_setup(std::function<void(Shell&)> setup) { impl_->setup = std::move(setup); }
void Shell::set_exit_handler(std::function<void()> on_exit) { impl_->on_exit = std::move(on_exit); }

int Shell::run() {
    g_set_prgname(impl_->info.name.c_str());
    g_set_application_name(impl_->info.product_name.c_str());
    for (const auto& service : impl_->services) {
        try {
            service.init();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error while building the application: the %s service failed: %s\n", service.name,
                         e.what());
            std::abort();
        }
        if (impl_->second_start) return 0;
    }
    impl_->app = adopt(gtk_application_new(impl_->info.id.c_str(), G_APPLICATION_NON_UNIQUE));
    SignalConnection activate(impl_->app.get(), "activate", G_CALLBACK(Impl::on_activate), impl_.get());
    SignalConnection shutdown(impl_->app.get(), "shutdown", G_CALLBACK(Impl::on_shutdown), impl_.get());
    // Our own options (--automation) are not GApplication's: hand it only the program name.
    char* program[] = {impl_->args.empty() ? const_cast<char*>("talmeno-pos") : impl_->args[0].data(), nullptr};
    int status = g_application_run(G_APPLICATION(impl_->app.get()), 1, program);
    activate.disconnect();
    shutdown.disconnect();
    impl_->app.reset();
    return status;
}

void Shell::emit(const std::string& name, const std::string& payload_json) {
    if (!valid_event_name(name)) {
        impl_->log(LogLevel::Warn, "dropped an event with an invalid name");
        return;
    }
    std::string script = event_delivery_script(name, payload_json);
    run_on_main([impl = impl_.get(), script = std::move(script)] {
        if (impl->view == nullptr) return;
        webkit_web_view_evaluate_javascript(
            impl->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer) {
                // A page without listeners loses nothing: the value and any error are dropped.
                g_autoptr(GError) error = nullptr;
                g_autoptr(JSCValue) value =
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
            },
            nullptr);
    });
}

bool Shell::automation() const { return impl_->automation; }
GtkWindow* Shell::window() const { return impl_->window; }
WebKitWebView* Shell::view() const { return impl_->view; }
void Shell::log(LogLevel level, std::string_view message) const { impl_->log(level, message); }

}  // namespace pos::shell
