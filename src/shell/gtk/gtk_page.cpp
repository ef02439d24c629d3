// The web view and the page: its messages to the window, the addresses it
// may go to, its script dialogs, and the first load's retries.
#include <algorithm>
#include <cstring>

#include "shell/gtk/gtk_shell.h"

namespace corvane::shell::gtk {

namespace {

void OnAppearance(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer shell) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* theme = jsc_value_to_string(value);
  static_cast<GtkShell*>(shell)->ApplyAppearance(theme);
  g_free(theme);
}

void OnUpdates(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer shell) {
  // No update framework on this platform: the page's own check serves.
  static_cast<GtkShell*>(shell)->Perform(Action::kCheckUpdates);
}

bool IsHttp(const char* uri) {
  return uri != nullptr && (g_str_has_prefix(uri, "http:") || g_str_has_prefix(uri, "https:") ||
                            g_str_has_prefix(uri, "HTTP:") || g_str_has_prefix(uri, "HTTPS:"));
}

// Only what the user asked for reaches the default browser: a page, an
// outside frame or a script on a timer cannot open browser windows.
bool UserAsked(WebKitNavigationAction* action) {
  return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
         webkit_navigation_action_is_user_gesture(action);
}

const char* UriOf(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  return request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
}

// A script dialog waiting for the user; answered once.
struct PendingDialog {
  WebKitScriptDialog* script;
  GtkWidget* entry;  // the prompt's field, or null
  bool answered = false;
};

void AnswerScriptDialog(PendingDialog* pending, bool ok) {
  if (pending->answered) return;
  pending->answered = true;
  switch (webkit_script_dialog_get_dialog_type(pending->script)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(pending->script, ok);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Without a text set, the prompt answers nothing (null).
      if (ok) webkit_script_dialog_prompt_set_text(pending->script, gtk_entry_get_text(GTK_ENTRY(pending->entry)));
      break;
    default:
      break;
  }
  webkit_script_dialog_close(pending->script);
  webkit_script_dialog_unref(pending->script);
}

}  // namespace

void GtkShell::ConnectPage() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::appearance", G_CALLBACK(OnAppearance), this);
  g_signal_connect(content, "script-message-received::updates", G_CALLBACK(OnUpdates), this);
  webkit_user_content_manager_register_script_message_handler(content, "appearance");
  webkit_user_content_manager_register_script_message_handler(content, "updates");

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, spec_.inspectable);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Nothing of the editor's is kept on disk by the engine: the page and the
  // token it keeps in its storage live as long as the window.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  web_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                      content, "settings", settings, nullptr));
  g_object_unref(context);
  g_object_unref(content);
  g_object_unref(settings);

  g_signal_connect(web_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer shell) { return static_cast<GtkShell*>(shell)->OnDecidePolicy(decision, type); }),
                   this);
  g_signal_connect(web_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer shell) {
                     return static_cast<GtkShell*>(shell)->OnCreate(action);
                   }),
                   this);
  g_signal_connect(web_, "script-dialog",
                   G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer shell) {
                     return static_cast<GtkShell*>(shell)->OnScriptDialog(dialog);
                   }),
                   this);
  g_signal_connect(web_, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer shell) {
                     return static_cast<GtkShell*>(shell)->OnLoadFailed(event, uri, error);
                   }),
                   this);
  g_signal_connect(web_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer shell) {
                     static_cast<GtkShell*>(shell)->OnLoadChanged(event);
                   }),
                   this);
}

void GtkShell::OpenOutside(const std::string& uri) {
  // Straight to the desktop's handler for the address: no shell, no
  // command line built from it.
  // Asynchronous: the lookup may wait on the desktop's message bus, and
  // the window must not stop answering meanwhile. A failure (no handler
  // registered) leaves the editor where it is.
  GdkAppLaunchContext* launch = gdk_display_get_app_launch_context(gdk_display_get_default());
  g_app_info_launch_default_for_uri_async(uri.c_str(), G_APP_LAUNCH_CONTEXT(launch), nullptr,
                                          +[](GObject*, GAsyncResult* result, gpointer) {
                                            (void)g_app_info_launch_default_for_uri_finish(result, nullptr);
                                          },
                                          nullptr);
  g_object_unref(launch);
}

gboolean GtkShell::OnDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = UriOf(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Never a second web view: an address the browser can show goes there.
    if (IsHttp(uri) && UserAsked(action)) OpenOutside(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (uri == nullptr || Classify(uri) == Destination::kStay) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (UserAsked(action)) OpenOutside(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* GtkShell::OnCreate(WebKitNavigationAction* action) {
  // window.open() comes here without a policy decision.
  const char* uri = UriOf(action);
  if (IsHttp(uri) && UserAsked(action)) OpenOutside(uri);
  return nullptr;
}

void GtkShell::TrackDialog(GtkWidget* dialog) {
  dialogs_.push_back(dialog);
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer shell) {
                     auto& list = static_cast<GtkShell*>(shell)->dialogs_;
                     list.erase(std::remove(list.begin(), list.end(), gone), list.end());
                   }),
                   this);
}

// Shown without a nested main loop: the page's script waits for the
// answer, the window keeps running.
gboolean GtkShell::OnScriptDialog(WebKitScriptDialog* script) {
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script);
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", spec_.title.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), spec_.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", webkit_script_dialog_get_message(script));
  auto* pending = new PendingDialog{webkit_script_dialog_ref(script), nullptr};
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    pending->entry = gtk_entry_new();
    const char* text = webkit_script_dialog_prompt_get_default_text(script);
    gtk_entry_set_text(GTK_ENTRY(pending->entry), text != nullptr ? text : "");
    gtk_entry_set_activates_default(GTK_ENTRY(pending->entry), TRUE);
    gtk_widget_set_size_request(pending->entry, 320, 24);
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    gtk_box_pack_end(GTK_BOX(area), pending->entry, FALSE, FALSE, 0);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                     AnswerScriptDialog(static_cast<PendingDialog*>(data), response == GTK_RESPONSE_OK);
                     gtk_widget_destroy(GTK_WIDGET(self));
                   }),
                   pending);
  // Closed without an answer (the window quits): cancelled.
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* pending = static_cast<PendingDialog*>(data);
                     AnswerScriptDialog(pending, false);
                     delete pending;
                   }),
                   pending);
  TrackDialog(dialog);
  gtk_widget_show_all(dialog);
  if (pending->entry != nullptr) gtk_widget_grab_focus(pending->entry);
  return TRUE;
}

gboolean GtkShell::OnLoadFailed(WebKitLoadEvent event, const char* uri, GError* error) {
  // A navigation turned away by the policy above is not a failure to
  // retry; neither is a load stopped on purpose.
  bool stopped = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                 error->domain == WEBKIT_POLICY_ERROR;
  bool editor = uri != nullptr && Classify(uri) == Destination::kStay;
  if (!stopped && editor && event != WEBKIT_LOAD_COMMITTED && attempts_++ < kLoadRetries) {
    g_timeout_add(kLoadRetryMs, +[](gpointer shell) -> gboolean {
      auto* self = static_cast<GtkShell*>(shell);
      if (!self->quitting_) self->LoadEditor();
      return G_SOURCE_REMOVE;
    }, this);
  }
  // No error page: the window stays empty rather than showing the engine's.
  return TRUE;
}

void GtkShell::OnLoadChanged(WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_COMMITTED) committed_ = true;
}

void GtkShell::ShowQuitQuestion(PendingWork pending) {
  const bool applying = pending == PendingWork::kApplying;
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
                                             std::string(applying ? kQuitWhileApplying : kQuitQuestion).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), spec_.title.c_str());
  if (!applying) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", std::string(kQuitExplanation).c_str());
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), std::string(kQuitCancel).c_str(), GTK_RESPONSE_CANCEL);
  GtkWidget* quit = gtk_dialog_add_button(GTK_DIALOG(dialog), std::string(kQuitAnyway).c_str(), GTK_RESPONSE_ACCEPT);
  gtk_style_context_add_class(gtk_widget_get_style_context(quit), "destructive-action");
  // Return keeps the application open.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer shell) {
                     auto* shell_ = static_cast<GtkShell*>(shell);
                     gtk_widget_destroy(GTK_WIDGET(self));
                     shell_->quit_asked_ = false;
                     if (response == GTK_RESPONSE_ACCEPT) shell_->QuitNow();
                   }),
                   this);
  TrackDialog(dialog);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL));
}

}  // namespace corvane::shell::gtk
