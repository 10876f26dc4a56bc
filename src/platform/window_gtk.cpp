// The native window on Linux: GTK 3 with a WebKitGTK web view.
#ifdef GW_HAVE_WEBKITGTK

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>

#include "common/json.h"
#include "common/log.h"
#include "platform/desktop.h"
#include "platform/window.h"

namespace gw {

namespace {

constexpr const char* TITLE = "Gloamwick";
// Default size and minimum size in pixels; the minimum is enforced through geometry hints.
constexpr int WIDTH = 1440, HEIGHT = 920, MIN_WIDTH = 1000, MIN_HEIGHT = 640;
constexpr const char* BACKGROUND = "#0b0e14";
// How often, in milliseconds, close_when is asked.
constexpr guint CLOSE_CHECK_MS = 100;
// Name of the script message handler; the signal detail and the page script both spell it this
// way.
constexpr const char* BRIDGE = "gloamwick";

// The program's one window while its event loop runs; the folder picker opens on it.
GtkWindow* g_window = nullptr;
// Read by other threads, which then hand their GTK work to this loop.
std::atomic<bool> g_loop_running{false};

// Lives on run_native_window's stack for the whole event loop; the signal handlers receive its
// address.
struct WindowState {
    std::string origin;
    std::function<bool()> close_when;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
};

// Takes ownership of a GLib string: it copies it, frees it, and turns null into an empty string.
std::string take_string(gchar* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// The origin as a page's location.origin spells it: without the scheme's default port.
std::string page_origin(const std::string& origin) {
    const std::string default_port = origin.rfind("http://", 0) == 0 ? ":80" : ":443";
    if (origin.ends_with(default_port))
        return origin.substr(0, origin.size() - default_port.size());
    return origin;
}

// Defines window.pick_archive_dir on the program's own pages; the call goes to the bridge handler
// below and its promise settles with the folder or null.
std::string bridge_script(const std::string& origin) {
    // The origin is written as a JSON string literal, which is also a JavaScript string literal,
    // so its characters are escaped inside the script. postMessage on a handler registered with a
    // reply returns the promise that the page receives.
    return "if (location.origin === " + Json(page_origin(origin)).dump() +
           ") {\n"
           "  window.pick_archive_dir = function (current) {\n"
           "    return window.webkit.messageHandlers." +
           BRIDGE +
           ".postMessage(current == null ? '' : String(current));\n"
           "  };\n"
           "}\n";
}

// Settles the page's promise with a string or with null; this function's own reference to the
// value is released once it has been handed over.
void reply_with(WebKitScriptMessageReply* reply, JSCContext* context,
                const std::optional<std::string>& value) {
    JSCValue* js =
        value ? jsc_value_new_string(context, value->c_str()) : jsc_value_new_null(context);
    webkit_script_message_reply_return_value(reply, js);
    g_object_unref(js);
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    const auto* state = static_cast<WindowState*>(data);
    JSCContext* context = jsc_value_get_context(value);
    // Only the program's own page may ask; the window never shows another origin anyway.
    const char* uri = state->view ? webkit_web_view_get_uri(state->view) : nullptr;
    // A missing view or URI is refused the same way as a foreign origin, with null.
    if (!uri || platform::url_origin(uri) != state->origin) {
        reply_with(reply, context, std::nullopt);
        return TRUE;
    }
    // An argument that is not a string starts the picker with an empty current folder.
    const std::string current =
        jsc_value_is_string(value) ? take_string(jsc_value_to_string(value)) : "";
    // The picker answers later, so the reply and the context must outlive this handler; both are
    // referenced here and released in the callback after replying.
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    pick_archive_dir(current, [reply, context](std::optional<std::string> chosen) {
        reply_with(reply, context, chosen);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    });
    // TRUE tells WebKit that the message was handled and that the reply will come.
    return TRUE;
}

bool is_web_address(const std::string& uri) {
    return uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0;
}

// The window shows only the program's own pages: a link elsewhere opens in the default browser,
// and so does every request for a new window.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    // Response decisions and any other types get WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    const auto* state = static_cast<WindowState*>(data);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    // A navigation the rule allows goes ahead. Every new-window request is refused here, even one
    // for the program's own origin.
    if (!new_window && platform::window_may_load(uri, state->origin)) return FALSE;
    webkit_policy_decision_ignore(decision);
    // Only navigations the user started leave for the browser, and only for http or https
    // addresses; a refused redirect made by the page itself is simply dropped.
    const bool by_user =
        new_window || webkit_navigation_action_is_user_gesture(action) ||
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    if (by_user && is_web_address(uri)) platform::open_in_browser(uri);
    return TRUE;
}

gboolean on_close_check(gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    // Destroying the window fires on_destroy, which ends gtk_main; returning G_SOURCE_REMOVE stops
    // this timer.
    if (!state->close_when()) return G_SOURCE_CONTINUE;
    gtk_widget_destroy(state->window);
    return G_SOURCE_REMOVE;
}

void on_destroy(GtkWidget*, gpointer) {
    // Cleared before the loop ends, so a later pick_archive_dir answers absent instead of opening
    // a dialog on a destroyed window.
    g_window = nullptr;
    gtk_main_quit();
}

// The same colour is given both to the web view and, through CSS, to the window around it.
void paint_background(GtkWidget* window, WebKitWebView* view) {
    GdkRGBA colour{};
    gdk_rgba_parse(&colour, BACKGROUND);
    webkit_web_view_set_background_color(view, &colour);
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = std::string("window { background-color: ") + BACKGROUND + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context keeps its own reference to the provider, so the local reference is
    // dropped.
    g_object_unref(css);
}

// Carries the callback through GLib's gpointer; it is allocated in choose_folder_on_loop and freed
// in on_picker_response.
struct PickerRequest {
    std::function<void(std::optional<std::string>)> done;
};

void on_picker_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Taking ownership here means the request is freed on every response, including cancel and
    // close.
    std::unique_ptr<PickerRequest> request(static_cast<PickerRequest*>(data));
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        gchar* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (folder) chosen = take_string(folder);
    }
    // Drops the chooser created in choose_folder_on_loop before the callback runs.
    g_object_unref(dialog);
    request->done(chosen);
}

}  // namespace

bool run_native_window(const std::string& url, const std::function<bool()>& close_when) {
    auto log = get_logger("gloamwick");
    // Checked before GTK is initialised, and logged with its own message.
    if (!platform::has_display()) {
        log->info(
            "WebKitGTK not available (no display: DISPLAY and WAYLAND_DISPLAY are not set)"
            " - using the browser fallback");
        return false;
    }
    g_set_prgname("gloamwick");
    g_set_application_name(TITLE);
    // gtk_init_check returns false instead of exiting when the display cannot be opened. The log
    // names DISPLAY, or WAYLAND_DISPLAY when DISPLAY is empty.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        if (!display || !*display) display = g_getenv("WAYLAND_DISPLAY");
        log->info("WebKitGTK not available (cannot open display {}) - using the browser fallback",
                  display ? display : "");
        return false;
    }

    WindowState state{platform::url_origin(url), close_when};
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The handler must be registered on the manager before the view is created from it. On failure
    // the manager is released and the caller falls back.
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, BRIDGE,
                                                                                nullptr)) {
        g_object_unref(content);
        log->warn("native window failed ({}) - falling back to app window",
                  "the script bridge could not be registered");
        return false;
    }
    // The detail after :: matches BRIDGE, so only messages sent to that handler reach
    // on_bridge_message.
    g_signal_connect(content, "script-message-with-reply-received::gloamwick",
                     G_CALLBACK(on_bridge_message), &state);
    // Injected into the top frame at document start, so the function exists before the page's own
    // scripts run; the script checks the origin itself.
    WebKitUserScript* script = webkit_user_script_new(
        bridge_script(state.origin).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    state.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    // The page only ever talks to the loopback server: no proxy in between.
    webkit_website_data_manager_set_network_proxy_settings(
        webkit_web_view_get_website_data_manager(state.view), WEBKIT_NETWORK_PROXY_MODE_NO_PROXY,
        nullptr);
    // Connected with &state like the bridge handler, so state has to outlive every signal the view
    // emits.
    g_signal_connect(state.view, "decide-policy", G_CALLBACK(on_decide_policy), &state);

    state.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(state.window);
    gtk_window_set_title(window, TITLE);
    gtk_window_set_default_size(window, WIDTH, HEIGHT);
    GdkGeometry hints{};
    hints.min_width = MIN_WIDTH;
    hints.min_height = MIN_HEIGHT;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    paint_background(state.window, state.view);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(state.view));
    g_signal_connect(state.window, "destroy", G_CALLBACK(on_destroy), nullptr);
    // Published only once the window is fully built, so a picker never gets a half-made parent.
    g_window = window;

    gtk_widget_show_all(state.window);
    webkit_web_view_load_uri(state.view, url.c_str());
    // The close check runs only when a close_when was given; a value of 0 means there is no timer.
    const guint check = close_when ? g_timeout_add(CLOSE_CHECK_MS, on_close_check, &state) : 0;
    // Set just around gtk_main, so other threads see true only while the loop is there to take
    // their work.
    g_loop_running = true;
    gtk_main();
    g_loop_running = false;

    // on_close_check may already have removed the timer by returning G_SOURCE_REMOVE, so it is
    // looked up before being removed.
    if (check && g_main_context_find_source_by_id(nullptr, check)) g_source_remove(check);
    // The web view may outlive this frame inside the toolkit: nothing may call back into it.
    g_signal_handlers_disconnect_by_data(content, &state);
    // Releases this function's reference to the content manager.
    g_object_unref(content);
    return true;
}

void pick_archive_dir(const std::string& current,
                      std::function<void(std::optional<std::string>)> done) {
    // With no open window the request answers absent at once.
    if (!g_window) {
        done(std::nullopt);
        return;
    }
    platform::choose_folder_on_loop(current, std::move(done));
}

}  // namespace gw

namespace gw::platform {

bool native_window_loop_running() {
    return g_loop_running;
}

void choose_folder_on_loop(const std::string& current,
                           std::function<void(std::optional<std::string>)> done) {
    std::filesystem::path start;
    try {
        // picker_start_dir falls back to home_dir, which throws when no home folder can be found.
        start = picker_start_dir(current);
    } catch (...) {
        // No home folder to start in: as if no dialog could be shown.
        done(std::nullopt);
        return;
    }
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new("Choose the image archive folder", g_window,
                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    // Modal over g_window; when g_window is null the chooser has no parent.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
    // The heap-allocated request goes to the response handler as user data, and that handler owns
    // and frees it.
    g_signal_connect(chooser, "response", G_CALLBACK(on_picker_response),
                     new PickerRequest{std::move(done)});
    // Shows the chooser and returns at once; the answer comes later through on_picker_response, on
    // this loop.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace gw::platform

#endif
