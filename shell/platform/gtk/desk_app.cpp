/*
 * Runs the desktop program's window on GTK and WebKitGTK. GApplication drives it: start-up makes
 * the notifier, the web context, the view, the window and the tray in that order, and activations
 * then bring the window forward. The page is loaded from the embedded asset table through a custom
 * URI scheme, and what it posts over the script bridge is checked against a key made for this run
 * before a command is executed. Without a D-Bus session bus a local guard replaces GApplication's
 * uniqueness and there is no tray. A failed start-up sets a flag that turns the exit code into a
 * failure.
 */
#include "desk_app.hpp"

#include "corvana/assets.hpp"
#include "corvana/shell/commands.hpp"
#include "corvana/shell/config.hpp"
#include "corvana/shell/local_origin.hpp"
#include "embedded.hpp"
#include "glib_handles.hpp"
#include "icon_images.hpp"
#include "local_instance.hpp"
#include "notifier.hpp"
#include "startup_trace.hpp"
#include "tray.hpp"

#include <cstdlib>
#include <cstring>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace corvana::shell::gtk {
namespace {

// Holds the state of one program run. The signal handlers and callbacks get a plain pointer to
// this object, so it must stay at one address and outlive the main loop. After start-up a null
// window_ means that start-up did not complete, which is why the window methods test it first.
class DeskApp {
  public:
    // Connects the handlers but starts nothing: startup() and activate() run from within
    // g_application_run(). The bridge key is made here, before create_window() writes it into the
    // bridge script.
    DeskApp()
        : app_(adopt(gtk_application_new(config::application_id, G_APPLICATION_DEFAULT_FLAGS))),
          table_(assets::embedded_table()), bridge_key_(bridge_key()) {
        g_signal_connect(
            app_.get(), "startup",
            G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<DeskApp*>(self)->startup(); }), this);
        g_signal_connect(
            app_.get(), "activate",
            G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<DeskApp*>(self)->activate(); }), this);
    }

    // g_application_quit() ends the loop with status 0, even when fail() called it. failed_
    // carries the failure past that, so a start-up that broke off exits with EXIT_FAILURE.
    int run(int argc, char** argv) {
        const int status = g_application_run(G_APPLICATION(app_.get()), argc, argv);
        return failed_ ? EXIT_FAILURE : status;
    }

  private:
    // Runs once, in the primary instance only (without a session bus: in every instance).
    void startup() {
        trace_step("startup");
        auto* bus = g_application_get_dbus_connection(G_APPLICATION(app_.get()));
        // The local claim is tried only when there is no bus, since with one GApplication itself
        // finds the running instance. When it returns false it has already asked the application
        // to quit, so nothing more may be built here.
        if (bus == nullptr && !claim_local_instance()) {
            return;
        }
        // Must exist before the window: execute() uses notifier_ without a null test, and the page
        // can post a command as soon as it runs.
        notifier_ = std::make_unique<DbusNotifier>(bus);
        set_default_icon();
        if (!create_window()) {
            fail();
            return;
        }
        if (bus == nullptr) {
            g_printerr("corvana-desk: no D-Bus session bus is reachable: running without the tray icon and "
                       "desktop notifications\n");
            return;
        }
        // The first callback shows the window, the second quits. Closing the window merely hides
        // it, so the tray is a way back to it and a way out of the program.
        tray_ = SniTray::create(
            bus, icon_.get(),
            {[this] { show_main_window(); }, [this] { g_application_quit(G_APPLICATION(app_.get())); }});
        // With a bus present a missing tray counts as a failed start-up, unlike the case above
        // without a bus, where the program goes on. fail() then also destroys the window that was
        // just created.
        if (!tray_) {
            fail();
        }
    }

    // GApplication drops uniqueness without a session bus: a lock file and a socket stand in. False
    // when this start ends here: another instance runs and has been told (code 0) or does not answer.
    bool claim_local_instance() {
        // Kept in a member beyond the claim, because its callback is how a later start reaches
        // this instance while it runs.
        local_instance_ = std::make_unique<LocalInstance>(
            [this](const std::string& startup_id) { bring_forward(startup_id); });
        // For example, a first start gets `first` and goes on; a second one gets `signalled` and
        // quits with failed_ still false, so its exit code is 0. `no_answer` goes through fail()
        // and exits with EXIT_FAILURE, and `unavailable` falls out of the switch to run unguarded.
        switch (local_instance_->claim(g_get_user_runtime_dir(), config::application_id)) {
        case LocalInstance::Claim::first:
            return true;
        case LocalInstance::Claim::signalled:
            g_application_quit(G_APPLICATION(app_.get()));
            return false;
        case LocalInstance::Claim::no_answer:
            fail();
            return false;
        case LocalInstance::Claim::unavailable:
            break;
        }
        g_printerr("corvana-desk: running without the single-instance guard\n");
        local_instance_.reset();
        return true;
    }

    // Start-up cannot complete: the reason is already on stderr.
    void fail() {
        // Set before quitting so that run() sees it. Destroying the window also destroys the view
        // inside it, hence both pointers are cleared: activate() still follows a start-up that has
        // asked to quit, and must find a null window_.
        failed_ = true;
        if (window_ != nullptr) {
            gtk_widget_destroy(GTK_WIDGET(window_));
            window_ = nullptr;
            view_ = nullptr;
        }
        g_application_quit(G_APPLICATION(app_.get()));
    }

    // The first start and every later start of the program (GApplication forwards those here).
    void activate() {
        if (window_ == nullptr) {
            return;
        }
        // create_window() has already shown the window, so the first activation just presents it.
        // Later ones go through bring_forward(), which respects a minimized window.
        if (!first_activation_done_) {
            first_activation_done_ = true;
            gtk_window_present(window_);
            return;
        }
        bring_forward({}); // GtkApplication has already taken the launcher's startup id
    }

    // A later start shows and focuses the window but leaves a minimized one minimized.
    void bring_forward(const std::string& startup_id) {
        if (window_ == nullptr) {
            return;
        }
        gtk_widget_show(GTK_WIDGET(window_));
        // gtk_window_present() may restore a minimized window, so this path returns before it. The
        // launch is then reported as complete by hand, because no window takes over the startup id
        // and the desktop would go on showing the program as starting.
        if (minimized_) {
            if (!startup_id.empty()) {
                gdk_notify_startup_complete_with_id(startup_id.c_str());
            }
            return;
        }
        if (!startup_id.empty()) {
            gtk_window_set_startup_id(window_,
                                      startup_id.c_str()); // the launch's time lets it take the focus
        }
        gtk_window_present(window_);
    }

    // The tray's way to the window. Unlike bring_forward() it restores a minimized window, since
    // here the user asked for the window itself.
    void show_main_window() {
        if (window_ == nullptr) {
            return;
        }
        gtk_widget_show(GTK_WIDGET(window_));
        gtk_window_deiconify(window_);
        gtk_window_present(window_);
    }

    // The program icon at each size it comes in, for the window manager to choose from; the tray
    // scales the largest.
    void set_default_icon() {
        std::vector<ObjectPtr<GdkPixbuf>> images;
        GList* list = nullptr;
        for (const auto image : embedded::icon_images) {
            // The stream reads the embedded bytes in place: there is no copy and no free function,
            // which works because the image data is part of the program.
            auto stream = adopt(g_memory_input_stream_new_from_data(
                image.data(), static_cast<gssize>(image.size_bytes()), nullptr));
            GError* raw = nullptr;
            images.push_back(adopt(gdk_pixbuf_new_from_stream(stream.get(), nullptr, &raw)));
            if (!images.back()) {
                ErrorPtr error(raw);
                g_printerr("corvana-desk: the program icon cannot be loaded: %s\n", error->message);
                return;
            }
            // The list borrows the pointers, while `images` keeps the references until GTK has
            // taken its own.
            list = g_list_append(list, images.back().get());
        }
        gtk_window_set_default_icon_list(list); // takes its own references
        g_list_free(list);
        // The tray gets the last image of the table, so the largest one has to stay last there. It
        // is moved out only after the list that pointed to it is gone.
        icon_ = std::move(images.back());
    }

    static std::string user_dir(const char* base) {
        CharPtr path(g_build_filename(base, config::application_id, nullptr));
        return path.get();
    }

    // Builds everything the page depends on and starts the load as the last step. Returns false
    // when the view cannot be made; window_ is then still null, which fail() allows for.
    bool create_window() {
        const auto data_dir = user_dir(g_get_user_data_dir());
        const auto cache_dir = user_dir(g_get_user_cache_dir());
        // The directories are given at construction because WebKit accepts them at no later time.
        // Both end in the application id, so the page's stored data stays apart from that of other
        // programs.
        auto data_manager = adopt(WEBKIT_WEBSITE_DATA_MANAGER(
            g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(),
                         "base-cache-directory", cache_dir.c_str(), nullptr)));
        context_ = adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));
        trace_step("web-context");

        auto* security = webkit_web_context_get_security_manager(context_.get());
        // Gives the custom scheme the standing of a secure origin, as https has, and the next call
        // lets it take part in cross-origin requests. Both are set on the context before a page of
        // that scheme is loaded.
        webkit_security_manager_register_uri_scheme_as_secure(security, config::scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config::scheme);
        webkit_web_context_register_uri_scheme(
            context_.get(), config::scheme,
            [](WebKitURISchemeRequest* request, gpointer self) {
                static_cast<DeskApp*>(self)->serve(request);
            },
            this, nullptr);

        auto content = adopt(webkit_user_content_manager_new());
        add_user_scripts(content.get());
        webkit_user_content_manager_register_script_message_handler_with_reply(
            content.get(), embedded::bridge_handler, nullptr);
        const std::string signal =
            std::string("script-message-with-reply-received::") + embedded::bridge_handler;
        // The signal's detail is the handler name, so this callback gets the messages of that one
        // handler. No view uses the content manager yet, so no message can arrive between
        // registering the name and connecting. TRUE marks the message as handled.
        g_signal_connect(content.get(), signal.c_str(),
                         G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                        WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                             static_cast<DeskApp*>(self)->on_bridge_message(value, reply);
                             return TRUE;
                         }),
                         this);

        // Context and content manager can be set only while the view is constructed. The new
        // widget has a floating reference, which the window takes over in gtk_container_add().
        auto* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                                    "user-content-manager", content.get(), nullptr));
        if (view_widget == nullptr) {
            g_printerr("corvana-desk: the web view cannot be created\n");
            return false;
        }
        view_ = WEBKIT_WEB_VIEW(view_widget);
        configure_settings(webkit_web_view_get_settings(view_));
        g_signal_connect(
            view_, "decide-policy",
            G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                           gpointer) -> gboolean { return decide_policy(decision, type); }),
            nullptr);

        window_ = GTK_WINDOW(gtk_application_window_new(app_.get()));
        gtk_widget_set_name(GTK_WIDGET(window_), std::string(config::window_label).c_str());
        gtk_window_set_title(window_, std::string(config::product_name).c_str());
        gtk_window_set_default_size(window_, config::window_width, config::window_height);
        GdkGeometry minimum{};
        minimum.min_width = config::window_min_width;
        minimum.min_height = config::window_min_height;
        gtk_window_set_geometry_hints(window_, nullptr, &minimum, GDK_HINT_MIN_SIZE);
        gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
        gtk_container_add(GTK_CONTAINER(window_), view_widget);
        // TRUE stops GTK from destroying the window. It therefore stays registered with the
        // application, which keeps the main loop running, and window_ and view_ stay valid while
        // it is hidden.
        g_signal_connect(window_, "delete-event",
                         G_CALLBACK(+[](GtkWidget* window, GdkEvent*, gpointer) -> gboolean {
                             gtk_widget_hide(window); // the page keeps running while hidden
                             return TRUE;
                         }),
                         nullptr);
        // Keeps minimized_ in step with the window manager for bring_forward(). FALSE lets GTK
        // handle the event as well.
        g_signal_connect(window_, "window-state-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer self) -> gboolean {
                             static_cast<DeskApp*>(self)->minimized_ =
                                 (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
                             return FALSE;
                         }),
                         this);
#ifdef CORVANA_DESK_TEST_HOOKS
        // Test builds only: each finished load runs $CORVANA_DESK_TEST_SCRIPT in the page.
        g_signal_connect(view_, "load-changed",
                         G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
                             trace_step(load_event_name(event));
                             const char* script = g_getenv("CORVANA_DESK_TEST_SCRIPT");
                             if (event == WEBKIT_LOAD_FINISHED && script != nullptr) {
                                 webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr,
                                                                     nullptr, nullptr, nullptr);
                             }
                         }),
                         nullptr);
#endif
        gtk_widget_show_all(GTK_WIDGET(window_));
        trace_step("window-shown");
        // Comes last because the first request already needs the scheme handler, the scripts, the
        // bridge and the navigation policy. A script added after the document has started would
        // miss that document.
        webkit_web_view_load_uri(view_, config::start_uri);
        trace_step("load-requested", config::start_uri);
        return true;
    }

#ifdef CORVANA_DESK_TEST_HOOKS
    static const char* load_event_name(WebKitLoadEvent event) {
        switch (event) {
        case WEBKIT_LOAD_STARTED:
            return "load-started";
        case WEBKIT_LOAD_REDIRECTED:
            return "load-redirected";
        case WEBKIT_LOAD_COMMITTED:
            return "load-committed";
        case WEBKIT_LOAD_FINISHED:
            return "load-finished";
        }
        return "load-changed";
    }
#endif

    void add_user_scripts(WebKitUserContentManager* content) const {
        std::string bridge(embedded::bridge_script);
        constexpr std::string_view key_slot = "@KEY@";
        // The embedded script must contain the placeholder: with none, find() gives npos and
        // replace() throws std::out_of_range. Only the first occurrence is replaced.
        bridge.replace(bridge.find(key_slot), key_slot.size(), bridge_key_);
        // The script goes to the top frame alone, so a frame inside the page does not receive the
        // key with it, and parse_invocation() refuses a message without the key. Running at
        // document start makes the bridge available before the page's own scripts.
        auto* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
#ifdef CORVANA_DESK_TEST_HOOKS
        // Test builds only: $CORVANA_DESK_TEST_FRAME_SCRIPT runs in every frame as the frame's own
        // script would, where the page policy lets no script of a test's making run.
        if (const char* frame_script = g_getenv("CORVANA_DESK_TEST_FRAME_SCRIPT")) {
            auto* in_frames =
                webkit_user_script_new(frame_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
            webkit_user_content_manager_add_script(content, in_frames);
            webkit_user_script_unref(in_frames);
        }
#endif

        // The backend address a launcher passes (make run) becomes the stored address once, before
        // the agent has chosen one.
        const char* backend = g_getenv("CORVANA_BACKEND");
        if (backend != nullptr &&
            (g_str_has_prefix(backend, "http://") || g_str_has_prefix(backend, "https://"))) {
            // dump() turns the address into a quoted literal with quotes and backslashes escaped,
            // so a"b becomes "a\"b" and cannot end the string early. The script runs in each
            // top-level document, hence its test of the protocol; the null test keeps an address
            // that is already stored, and the try covers a page where storage access throws.
            const std::string seed = "if (location.protocol === 'corvana:') try { if (localStorage.getItem("
                                     "'cvn_desktop_api') === null) localStorage.setItem('cvn_desktop_api', " +
                                     nlohmann::json(backend).dump() + ") } catch {}";
            auto* seed_script =
                webkit_user_script_new(seed.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(content, seed_script);
            webkit_user_script_unref(seed_script);
        }
    }

    static void configure_settings(WebKitSettings* settings) {
        // Hidden pages keep their timers: the session list refresh and the live channel run while the
        // window sits in the tray.
        auto* features = webkit_settings_get_all_features();
        // The switch is looked up by its identifier. On a WebKit that does not list it, the loop
        // changes nothing and the default stays in force.
        for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
            auto* feature = webkit_feature_list_get(features, i);
            if (std::strcmp(webkit_feature_get_identifier(feature), "HiddenPageDOMTimerThrottling") == 0) {
                webkit_settings_set_feature_enabled(settings, feature, FALSE);
            }
        }
        webkit_feature_list_unref(features);
        webkit_settings_set_enable_developer_extras(settings, TRUE);
        // The pages are forms and lists: painted on the CPU they look the same, while GL compositing
        // costs the web process about 80 MiB more (its layers' textures and the renderer's caches,
        // which also grow with every message painted) and the first paint waits for GL to start.
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    // TRUE means the decision was made here, FALSE leaves it to WebKit. A link to a local page
    // gives FALSE and loads; the same address asked for in a new window is ignored; a web address
    // is handed to the desktop and ignored in the window.
    static gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
        // Other decisions, such as those about a response, carry no navigation action, so the cast
        // below would not fit them.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            return FALSE;
        }
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri == nullptr) {
            return FALSE;
        }
        switch (navigation_for(uri)) {
        case Navigation::stay:
            if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                return FALSE;
            }
            break; // one window only
        case Navigation::open_externally: {
            GError* raw = nullptr;
            // A failed launch is only reported: the navigation is still ignored below, so the
            // address does not load in this window instead.
            if (!g_app_info_launch_default_for_uri(uri, nullptr, &raw)) {
                ErrorPtr error(raw);
                g_printerr("corvana-desk: cannot open %s: %s\n", uri, error ? error->message : "?");
            }
            break;
        }
        case Navigation::refuse:
            break;
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // Answers one request for the custom scheme, with either an error or a complete response. It
    // uses the embedded table alone and reads no file.
    void serve(WebKitURISchemeRequest* request) {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        trace_step("serve", uri);
        auto response = serve_local(table_, uri);
        if (!response) {
            ErrorPtr error(
                g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not an address of this program"));
            webkit_uri_scheme_request_finish_error(request, error.get());
            return;
        }
        // Read before the body is moved away below.
        const auto size = static_cast<gint64>(response->body.size());
        // The bytes keep the body alive until WebKit has read the stream.
        auto holder = std::make_unique<std::string>(std::move(response->body));
        // Pointer and length are taken after the move, because a short string keeps its bytes
        // inside the object and they would change address with it. They are also taken before the
        // call below, where release() empties holder and the order in which arguments are
        // evaluated is not fixed.
        auto* data = holder->data();
        const auto length = holder->size();
        BytesPtr bytes(g_bytes_new_with_free_func(
            data, length,
            [](gpointer owned) { std::unique_ptr<std::string>(static_cast<std::string*>(owned)); },
            holder.release()));
        auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
        auto answer = adopt(webkit_uri_scheme_response_new(stream.get(), size));
        // content_type is a string_view and need not end in a zero byte, which the C functions
        // require; the copy adds it. The header names below are copied for the same reason.
        const std::string type(response->content_type);
        webkit_uri_scheme_response_set_status(answer.get(), 200, "OK");
        webkit_uri_scheme_response_set_content_type(answer.get(), type.c_str());
        // fetch() reads the header, not the response's content type.
        auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", type.c_str());
        soup_message_headers_append(headers, "Cache-Control", "no-cache");
        for (const auto& header : response->headers) {
            soup_message_headers_append(headers, std::string(header.name).c_str(), header.value.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(answer.get(), headers); // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, answer.get());
        trace_step("served", uri);
    }

    void on_bridge_message(JSCValue* value, WebKitScriptMessageReply* reply) {
        // This is the address of the top-level page, not of the frame that posted the message. The
        // two checks complement each other: this one ties the call to the page shown, the key to
        // the script that was given it.
        const char* page = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
        if (page == nullptr || !is_local_origin(page)) {
            webkit_script_message_reply_return_error_message(reply, "commands are refused for this page");
            return;
        }
        // Without this test an object would be converted as well, to text such as [object Object],
        // and handed to the parser.
        if (!jsc_value_is_string(value)) {
            webkit_script_message_reply_return_error_message(reply, "malformed bridge message");
            return;
        }
        CharPtr text(jsc_value_to_string(value));
        const auto parsed = parse_invocation(text.get(), bridge_key_);
        if (const auto* rejection = std::get_if<Rejection>(&parsed)) {
            webkit_script_message_reply_return_error_message(reply, rejection->message.c_str());
            return;
        }
        auto null = adopt(jsc_value_new_null(jsc_value_get_context(value)));
        // The reply goes out before the command runs, so a quit does not end the loop with the
        // call unanswered. A resolved promise thus means that the call was accepted, not that the
        // notification appeared.
        webkit_script_message_reply_return_value(reply, null.get());
        // std::get cannot throw here, as the other alternative has returned above. std::visit
        // picks the execute() overload by type, so a new command type does not compile until it
        // has one.
        std::visit([this](const auto& command) { execute(command); }, std::get<Command>(parsed));
    }

    void execute(const Notify& command) {
        notifier_->notify(command.title, command.body);
    }
    void execute(const SetTrayBadge& command) {
        if (tray_) {
            tray_->set_tooltip(tray_tooltip(command.count));
        }
    }
    void execute(const Quit& /*command*/) {
        g_application_quit(G_APPLICATION(app_.get()));
    }

    // Declared first and so released last, after the objects that start-up made with its help.
    ObjectPtr<GtkApplication> app_;
    assets::Table table_;
    // One key for the whole run: add_user_scripts() writes it into the page's script and
    // on_bridge_message() compares against it, so it must not change in between.
    std::string bridge_key_;
    ObjectPtr<WebKitWebContext> context_;
    std::unique_ptr<LocalInstance> local_instance_; // only without a session bus
    std::unique_ptr<Notifier> notifier_;
    ObjectPtr<GdkPixbuf> icon_;
    std::unique_ptr<Tray> tray_;    // absent until start-up made it: set_tray_badge then changes nothing
    GtkWindow* window_ = nullptr;   // owned by the application
    WebKitWebView* view_ = nullptr; // owned by the window
    bool first_activation_done_ = false;
    // Written by the window-state handler and read by bring_forward().
    bool minimized_ = false;
    bool failed_ = false;
};

} // namespace

// Tries the display before the application object exists. GTK's own start-up would end the process
// if no display could be opened; checking first allows a clear message and a normal return with
// EXIT_FAILURE.
int run(int argc, char** argv) {
    trace_step("main");
    if (!gtk_init_check(nullptr, nullptr)) {
        g_printerr("corvana-desk: no graphical display is available (DISPLAY or WAYLAND_DISPLAY is unset or "
                   "unreachable)\n");
        return EXIT_FAILURE;
    }
    trace_step("gtk-ready");
    // A local object is enough, because run() returns only after the main loop has ended and the
    // handlers that point to it are no longer called from there.
    DeskApp app;
    return app.run(argc, argv);
}

} // namespace corvana::shell::gtk
