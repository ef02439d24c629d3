// The window tests' requests over the control socket (control.h): read
// the window's state, evaluate a script in the page, activate a menu
// item, answer a dialog, take a screenshot. Off unless a test asked for
// the socket.
#include <gdk/gdkx.h>

#include "shell/gtk/gtk_shell.h"

namespace corvane::shell::gtk {

namespace {

nlohmann::json Failed(const std::string& why) { return {{"ok", false}, {"error", why}}; }

std::string StringProperty(GObject* object, const char* name) {
  gchar* value = nullptr;
  g_object_get(object, name, &value, nullptr);
  std::string text = value != nullptr ? value : "";
  g_free(value);
  return text;
}

// A dialog's buttons in the order they were added (every dialog of the
// window's adds Cancel first), with their responses.
std::vector<std::pair<std::string, gint>> Buttons(GtkWidget* dialog) {
  std::vector<std::pair<std::string, gint>> buttons;
  for (gint response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK, GTK_RESPONSE_ACCEPT}) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
    if (button != nullptr) buttons.emplace_back(gtk_button_get_label(GTK_BUTTON(button)), response);
  }
  return buttons;
}

std::vector<std::string> ButtonLabels(GtkWidget* dialog) {
  std::vector<std::string> labels;
  for (const auto& button : Buttons(dialog)) labels.push_back(button.first);
  return labels;
}

struct Evaluation {
  ControlSocket::Answer answer;
};

struct Shot {
  GtkWidget* window;
  GtkWidget* web;
  std::string path;
  ControlSocket::Answer answer;
};

// The window as the X server holds it (the menu bar), with the web view's
// own picture of the page laid over its place: the page may be drawn by
// the GPU path, which reading the window back does not see.
void FinishShot(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Shot> shot(static_cast<Shot*>(data));
  cairo_surface_t* page = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  GdkWindow* gdk = gtk_widget_get_window(shot->window);
  if (page == nullptr || gdk == nullptr) {
    if (page != nullptr) cairo_surface_destroy(page);
    shot->answer(Failed("no screenshot"));
    return;
  }
  int width = gdk_window_get_width(gdk), height = gdk_window_get_height(gdk);
  cairo_surface_t* whole = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(whole);
  GdkPixbuf* frame = gdk_pixbuf_get_from_window(gdk, 0, 0, width, height);
  if (frame != nullptr) {
    gdk_cairo_set_source_pixbuf(cr, frame, 0, 0);
    cairo_paint(cr);
    g_object_unref(frame);
  }
  GtkAllocation at;
  gtk_widget_get_allocation(shot->web, &at);
  cairo_set_source_surface(cr, page, at.x, at.y);
  cairo_paint(cr);
  cairo_destroy(cr);
  bool saved = cairo_surface_write_to_png(whole, shot->path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(whole);
  cairo_surface_destroy(page);
  shot->answer(saved ? nlohmann::json{{"ok", true}} : Failed("no screenshot"));
}

}  // namespace

nlohmann::json GtkShell::StateJson() const {
  Frame frame = CurrentFrame();
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  nlohmann::json dialogs = nlohmann::json::array();
  for (GtkWidget* dialog : dialogs_) {
    dialogs.push_back({{"text", StringProperty(G_OBJECT(dialog), "text")},
                       {"secondary", StringProperty(G_OBJECT(dialog), "secondary-text")},
                       {"buttons", ButtonLabels(dialog)}});
  }
  GdkWindow* gdk = gtk_widget_get_window(window_);
  const char* uri = webkit_web_view_get_uri(web_);
  return {{"ok", true},
          {"committed", committed_},
          {"zoom", Zoom()},
          {"frame", {{"x", frame.x}, {"y", frame.y}, {"width", frame.width}, {"height", frame.height}}},
          {"maximized", maximized_},
          {"dark", dark != FALSE},
          {"inspectable", webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(web_)) != FALSE},
          {"uri", uri != nullptr ? uri : ""},
          {"dialogs", dialogs},
          {"xid", gdk != nullptr && GDK_IS_X11_WINDOW(gdk) ? static_cast<uint64_t>(gdk_x11_window_get_xid(gdk)) : 0}};
}

void GtkShell::Screenshot(const std::string& path, ControlSocket::Answer answer) {
  webkit_web_view_get_snapshot(web_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               FinishShot, new Shot{window_, GTK_WIDGET(web_), path, std::move(answer)});
}

void GtkShell::OnControl(const nlohmann::json& request, ControlSocket::Answer answer) {
  std::string command = request.value("cmd", "");
  if (quitting_) {
    answer(Failed("quitting"));
  } else if (command == "state") {
    answer(StateJson());
  } else if (command == "menu") {
    auto item = items_.find(request.value("item", ""));
    if (item == items_.end()) {
      answer(Failed("no such menu item"));
      return;
    }
    answer({{"ok", true}});
    gtk_menu_item_activate(GTK_MENU_ITEM(item->second));
  } else if (command == "respond") {
    // Answers the newest dialog with the button of that label.
    std::string label = request.value("button", "");
    for (auto dialog = dialogs_.rbegin(); dialog != dialogs_.rend(); ++dialog) {
      for (const auto& [text, response] : Buttons(*dialog)) {
        if (text != label) continue;
        answer({{"ok", true}});
        gtk_dialog_response(GTK_DIALOG(*dialog), response);
        return;
      }
    }
    answer(Failed("no dialog with that button"));
  } else if (command == "eval") {
    // The body of an async function: it may await, and its value comes
    // back as JSON.
    std::string body = request.value("script", "");
    webkit_web_view_call_async_javascript_function(
        web_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Evaluation> evaluation(static_cast<Evaluation*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
          if (value == nullptr) {
            evaluation->answer(Failed(error != nullptr ? error->message : "no value"));
            if (error != nullptr) g_error_free(error);
            return;
          }
          gchar* json = jsc_value_to_json(value, 0);
          nlohmann::json parsed = json != nullptr ? nlohmann::json::parse(json, nullptr, false) : nlohmann::json();
          g_free(json);
          g_object_unref(value);
          evaluation->answer({{"ok", true}, {"value", parsed.is_discarded() ? nlohmann::json() : parsed}});
        },
        new Evaluation{std::move(answer)});
  } else if (command == "shot") {
    Screenshot(request.value("path", ""), std::move(answer));
  } else {
    answer(Failed("unknown request"));
  }
}

}  // namespace corvane::shell::gtk
