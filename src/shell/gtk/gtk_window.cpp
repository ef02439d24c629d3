/*
 * Builds a GTK window around one web view and drives it until the main loop ends. Run builds the
 * widgets, hooks up the stop signals and the optional control socket, starts the load and then
 * blocks in gtk_main. Menu picks arrive through Perform, which hands them to the page as a script
 * or acts on the window or view. Closing goes through RequestQuit, which asks the page
 * asynchronously and ends in QuitNow or a question, while stop signals go straight to QuitNow.
 * QuitNow destroys the window, and its destroy signal ends the loop. The handlers share the
 * shell's fields without locks because they run on that one loop.
 */
#include "shell/gtk/gtk_window.h"

#include <glib-unix.h>
#include <signal.h>

#include <cstdio>

#include "shell/gtk/gtk_shell.h"

namespace corvane::shell::gtk {

namespace {

// How long the quit guard waits for the page's answer: a script alert left
// open holds every script back, and quitting must not hang on it.
constexpr guint kQuitCheckMs = 2000;

// The page's background colours, so nothing flashes while it loads.
constexpr const char* kDarkBackground = "#0a0a0f";
constexpr const char* kLightBackground = "#eef0f4";

class GtkWindowImpl : public Window {
 public:
  // gtk_init_check reports a missing display as FALSE, where gtk_init would end the process. It
  // must succeed before Run, which creates widgets at once.
  Result<void> Open() override {
    if (!gtk_init_check(nullptr, nullptr)) {
      return Error("Corvane cannot open its window because there is no display.");
    }
    return {};
  }
  void Run(const WindowSpec& spec) override {
    GtkShell shell(spec);
    shell.Run();
  }
};

// The data of one menu item's signal. It is allocated on the heap per item and belongs to the
// signal connection, which frees it through FreeMenuAction when the item goes.
struct MenuAction {
  GtkShell* shell;
  Action action;
};

void OnMenuItem(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<MenuAction*>(data);
  item->shell->Perform(item->action);
}

void FreeMenuAction(gpointer data, GClosure*) { delete static_cast<MenuAction*>(data); }

// The key must be plain ASCII. Plus and minus are named outright, and other characters are
// converted, so '0' becomes GDK_KEY_0.
guint KeyFor(char key) {
  switch (key) {
    case '+':
      return GDK_KEY_plus;
    case '-':
      return GDK_KEY_minus;
    default:
      return gdk_unicode_to_keyval(static_cast<guint32>(key));
  }
}

// Keys that also work for an item, not shown in the menu: "+" is Shift
// with "=" on most layouts, and the keypad has its own keys.
std::vector<guint> ExtraKeysFor(Action action) {
  switch (action) {
    case Action::kZoomIn:
      return {GDK_KEY_equal, GDK_KEY_KP_Add};
    case Action::kZoomOut:
      return {GDK_KEY_KP_Subtract};
    case Action::kActualSize:
      return {GDK_KEY_KP_0};
    default:
      return {};
  }
}

// TRUE stops GTK's default handling, which would destroy the window before the page has answered
// the quit check.
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer shell) {
  static_cast<GtkShell*>(shell)->RequestQuit();
  return TRUE;  // the shell decides, later
}

void OnDestroy(GtkWidget*, gpointer) { gtk_main_quit(); }

// The source stays installed after a signal, so its id in sources_ is still valid when the
// destructor removes it. A second signal does nothing more, as QuitNow returns early once quitting
// has begun.
gboolean OnStopSignal(gpointer shell) {
  static_cast<GtkShell*>(shell)->QuitNow();
  return G_SOURCE_CONTINUE;
}

gboolean OnConfigure(GtkWidget*, GdkEvent*, gpointer shell) {
  // Read here rather than from the event: the window's own position, as
  // it is moved back to on the next launch.
  static_cast<GtkShell*>(shell)->CurrentFrame();
  // CurrentFrame was called for its side effect of refreshing frame_. FALSE lets GTK go on
  // handling the event.
  return FALSE;
}

// Dark if either the preference or the theme's name says so: "Adwaita-dark" counts as dark even
// with the preference off. g_object_get hands out a copy of the name, which must be freed.
gboolean IsDark(GtkSettings* settings, gboolean prefer_dark) {
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-theme-name", &theme, nullptr);
  bool dark_theme = theme != nullptr && g_str_has_suffix(theme, "-dark");
  g_free(theme);
  return prefer_dark || dark_theme;
}

}  // namespace

std::unique_ptr<Window> MakeGtkWindow() { return std::make_unique<GtkWindowImpl>(); }

GtkShell::GtkShell(const WindowSpec& spec) : spec_(spec) {}

GtkShell::~GtkShell() {
  // The signal sources carry a pointer to this shell, so they must not outlive it.
  for (guint source : sources_) g_source_remove(source);
  if (quit_timeout_ != 0) g_source_remove(quit_timeout_);
  if (quit_check_ != nullptr) g_object_unref(quit_check_);
  if (background_ != nullptr) g_object_unref(background_);
}

void GtkShell::Run() {
  // A test driving the control socket may go away mid-answer.
  ::signal(SIGPIPE, SIG_IGN);
  g_set_prgname("corvane");
  g_set_application_name(spec_.title.c_str());
  gtk_window_set_default_icon_name("corvane");
  // Read before ApplyAppearance can overwrite the same setting, or the desktop's own choice would
  // be lost.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &desktop_dark_, nullptr);
  BuildWindow();
  sources_.push_back(g_unix_signal_add(SIGTERM, OnStopSignal, this));
  sources_.push_back(g_unix_signal_add(SIGINT, OnStopSignal, this));
  if (!spec_.control_path.empty()) {
    control_ = ControlSocket::Start(spec_.control_path, [this](const nlohmann::json& request,
                                                               ControlSocket::Answer answer) {
      OnControl(request, std::move(answer));
    });
  }
  LoadEditor();
  gtk_widget_show_all(window_);
  // Focus goes to the page, so that typing reaches the editor without a click.
  gtk_widget_grab_focus(GTK_WIDGET(web_));
  gtk_window_present(GTK_WINDOW(window_));
  gtk_main();
  control_.reset();
}

// The order matters: the menu items need accels_, the size request needs web_, which is used only
// after ConnectPage, and UpdateBackground needs background_.
void GtkShell::BuildWindow() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), spec_.title.c_str());
  accels_ = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window_), accels_);
  g_object_unref(accels_);  // the window holds it

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* menubar = BuildMenuBar();
  gtk_box_pack_start(GTK_BOX(box), menubar, FALSE, FALSE, 0);
  ConnectPage();
  // The minimum is the web view's: the menu bar comes on top of it.
  gtk_widget_set_size_request(GTK_WIDGET(web_), spec_.min_width, spec_.min_height);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(web_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);

  background_ = gtk_css_provider_new();
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(background_),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  UpdateBackground();

  int menu_height = 0;
  // The menu bar is shown before it is measured, because hidden items would not count towards its
  // height.
  gtk_widget_show_all(menubar);
  gtk_widget_get_preferred_height(menubar, nullptr, &menu_height);
  RestoreFrame(menu_height);

  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), nullptr);
  g_signal_connect(window_, "configure-event", G_CALLBACK(OnConfigure), this);
  g_signal_connect(window_, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer shell) -> gboolean {
                     auto* self = static_cast<GtkShell*>(shell);
                     // Taken from the window state event, so it is also right when the user
                     // maximises from the title bar and not from the menu.
                     self->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
                     return FALSE;
                   }),
                   this);
}

GtkWidget* GtkShell::BuildMenuBar() {
  GtkWidget* bar = gtk_menu_bar_new();
  for (const Menu& menu : MenuBar(spec_.title)) {
    GtkWidget* top = gtk_menu_item_new_with_label(menu.title.c_str());
    GtkWidget* submenu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(submenu), accels_);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), submenu);
    for (const MenuItem& entry : menu.items) {
      // An empty label stands for a separator, which gets no action and no entry in items_.
      if (entry.label.empty()) {
        gtk_menu_shell_append(GTK_MENU_SHELL(submenu), gtk_separator_menu_item_new());
        continue;
      }
      GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
      g_signal_connect_data(item, "activate", G_CALLBACK(OnMenuItem), new MenuAction{this, entry.action},
                            FreeMenuAction, GConnectFlags(0));
      // A key of 0 means no shortcut. Otherwise Control is part of the combination and Shift is
      // added on request; the extra keys go with Control alone.
      if (entry.key != 0) {
        auto mods = GdkModifierType(GDK_CONTROL_MASK | (entry.shift ? GDK_SHIFT_MASK : 0));
        gtk_widget_add_accelerator(item, "activate", accels_, KeyFor(entry.key), mods, GTK_ACCEL_VISIBLE);
        for (guint key : ExtraKeysFor(entry.action)) {
          gtk_widget_add_accelerator(item, "activate", accels_, key, GDK_CONTROL_MASK, GtkAccelFlags(0));
        }
      }
      // A build given no support address has nowhere to send mail: the item stays, greyed.
      if (entry.action == Action::kContactSupport && spec_.support_address.empty()) {
        gtk_widget_set_sensitive(item, FALSE);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(submenu), item);
      // The pointers are borrowed from the menus. A title "View" with a label "Larger" is stored
      // as "View/Larger", and a repeated pair would replace the earlier entry.
      items_[menu.title + "/" + entry.label] = item;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  return bar;
}

// The remembered frame when there is one and it still touches a screen;
// otherwise the initial size, centred.
void GtkShell::RestoreFrame(int menu_height) {
  std::optional<Frame> frame = LoadFrame(spec_.data_folder, spec_.min_width, spec_.min_height);
  if (frame) {
    GdkDisplay* display = gdk_display_get_default();
    bool visible = false;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkRectangle area;
      gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
      GdkRectangle window{frame->x, frame->y, frame->width, frame->height};
      // Any overlap with one monitor is enough. On a single 1920 by 1080 screen at 0,0, a saved
      // window at x 1900 and y 0 still shows 20 columns and is kept, while one at x 1920 is
      // dropped.
      visible = visible || gdk_rectangle_intersect(&area, &window, nullptr);
    }
    if (!visible) frame.reset();
  }
  if (!frame) {
    // The given height is for the content alone, so the menu bar is added: 800 with a 30 pixel bar
    // makes 830. A saved frame already includes the bar and is used as it is.
    gtk_window_set_default_size(GTK_WINDOW(window_), spec_.width, spec_.height + menu_height);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    return;
  }
  gtk_window_set_default_size(GTK_WINDOW(window_), frame->width, frame->height);
  gtk_window_move(GTK_WINDOW(window_), frame->x, frame->y);
  // Kept from the start, so that a window that opens maximised still has its ordinary size and
  // place to save on quitting.
  frame_ = *frame;
  if (frame->maximized) gtk_window_maximize(GTK_WINDOW(window_));
}

// Although const, this refreshes frame_ from the window. While maximised, or before the window is
// realised, frame_ is left alone, so the result pairs the last ordinary geometry with the current
// maximised flag.
Frame GtkShell::CurrentFrame() const {
  auto* self = const_cast<GtkShell*>(this);
  if (!maximized_ && window_ != nullptr && gtk_widget_get_realized(window_)) {
    gtk_window_get_position(GTK_WINDOW(window_), &self->frame_.x, &self->frame_.y);
    gtk_window_get_size(GTK_WINDOW(window_), &self->frame_.width, &self->frame_.height);
  }
  Frame frame = frame_;
  frame.maximized = maximized_;
  return frame;
}

void GtkShell::Perform(Action action) {
  // An action that has a page script is done by the page and never reaches the switch below.
  if (std::optional<std::string> script = PageScript(action)) {
    RunScript(*script);
    return;
  }
  switch (action) {
    case Action::kAbout:
      gtk_show_about_dialog(GTK_WINDOW(window_), "program-name", spec_.title.c_str(), "logo-icon-name", "corvane",
                            "comments", "Rearrange your iPhone's Home Screen from your computer.", nullptr);
      break;
    case Action::kQuit:
    case Action::kCloseWindow:
      RequestQuit();
      break;
    case Action::kCut:
      webkit_web_view_execute_editing_command(web_, WEBKIT_EDITING_COMMAND_CUT);
      break;
    case Action::kCopy:
      webkit_web_view_execute_editing_command(web_, WEBKIT_EDITING_COMMAND_COPY);
      break;
    case Action::kPaste:
      webkit_web_view_execute_editing_command(web_, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case Action::kSelectAll:
      webkit_web_view_execute_editing_command(web_, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case Action::kActualSize:
      SetZoom(1.0);
      break;
    case Action::kZoomIn:
      SetZoom(Zoom() + kZoomStep);
      break;
    case Action::kZoomOut:
      SetZoom(Zoom() - kZoomStep);
      break;
    case Action::kReloadEditor:
      // Before the editor ever arrived there is nothing to reload.
      if (committed_) {
        webkit_web_view_reload_bypass_cache(web_);
      } else {
        LoadEditor();
      }
      break;
    case Action::kMinimize:
      gtk_window_iconify(GTK_WINDOW(window_));
      break;
    case Action::kZoomWindow:
      if (maximized_) {
        gtk_window_unmaximize(GTK_WINDOW(window_));
      } else {
        gtk_window_maximize(GTK_WINDOW(window_));
      }
      break;
    case Action::kContactSupport:
      OpenOutside("mailto:" + spec_.support_address);
      break;
    default:
      break;
  }
}

// The length of -1 means the text ends at its NUL. With no callback, the script's result and
// errors are dropped.
void GtkShell::RunScript(const std::string& script) {
  webkit_web_view_evaluate_javascript(web_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Clamping here lets the zoom actions add or subtract a step without checking the limits
// themselves.
void GtkShell::SetZoom(double zoom) { webkit_web_view_set_zoom_level(web_, ClampZoom(zoom)); }

double GtkShell::Zoom() const { return webkit_web_view_get_zoom_level(web_); }

void GtkShell::LoadEditor() { webkit_web_view_load_uri(web_, spec_.url.c_str()); }

// An empty theme returns to the desktop's preference, and an unknown one changes nothing.
void GtkShell::ApplyAppearance(const std::string& theme) {
  gboolean dark;
  if (theme == "light") {
    dark = FALSE;
  } else if (theme == "dark") {
    dark = TRUE;
  } else if (theme.empty()) {
    dark = desktop_dark_;
  } else {
    return;
  }
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
  UpdateBackground();
}

// Reads the setting back, so it serves both the first build and later theme changes. The window
// gets its colour through CSS and the view gets the same one directly.
void GtkShell::UpdateBackground() {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean prefer_dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
  const char* colour = IsDark(settings, prefer_dark) ? kDarkBackground : kLightBackground;
  std::string css = std::string("window { background-color: ") + colour + "; }";
  gtk_css_provider_load_from_data(background_, css.c_str(), -1, nullptr);
  GdkRGBA rgba;
  gdk_rgba_parse(&rgba, colour);
  if (web_ != nullptr) webkit_web_view_set_background_color(web_, &rgba);
}

// The guard asks the page whether changes are unapplied or an apply is
// writing, and only then asks the user; before the editor has arrived
// there is nothing to lose.
void GtkShell::RequestQuit() {
  // Closing again while the first request is still open must not start a second check.
  if (quitting_ || quit_asked_) return;
  if (!committed_) {
    QuitNow();
    return;
  }
  quit_asked_ = true;
  quit_check_ = g_cancellable_new();
  // If the page does not answer in time, cancelling ends the evaluation with no value. The
  // callback takes that as no pending work and quits without a question.
  quit_timeout_ = g_timeout_add(kQuitCheckMs, +[](gpointer cancellable) -> gboolean {
    g_cancellable_cancel(G_CANCELLABLE(cancellable));
    return G_SOURCE_REMOVE;
  }, quit_check_);
  std::string script = PendingWorkScript();
  webkit_web_view_evaluate_javascript(
      web_, script.c_str(), -1, nullptr, nullptr, quit_check_,
      +[](GObject* view, GAsyncResult* result, gpointer shell) {
        auto* self = static_cast<GtkShell*>(shell);
        // Null when the script failed or was cancelled. Null and results that are not numbers both
        // count as kNone below.
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (self->quit_timeout_ != 0) g_source_remove(self->quit_timeout_);
        self->quit_timeout_ = 0;
        g_clear_object(&self->quit_check_);
        PendingWork pending = value != nullptr && jsc_value_is_number(value)
                                  ? PendingWorkFrom(jsc_value_to_int32(value))
                                  : PendingWork::kNone;
        if (value != nullptr) g_object_unref(value);
        // A stop signal may have begun quitting while the page was being asked, and the answer no
        // longer matters.
        if (self->quitting_) return;
        if (pending == PendingWork::kNone) {
          self->QuitNow();
        } else {
          self->ShowQuitQuestion(pending);
        }
      },
      this);
}

void GtkShell::QuitNow() {
  if (quitting_) return;
  quitting_ = true;
  if (quit_check_ != nullptr) g_cancellable_cancel(quit_check_);
  // Saved while the window still exists, since CurrentFrame reads its position and size from it.
  SaveFrame(spec_.data_folder, CurrentFrame());
  // Dialogs first: a script dialog must be answered before its view goes.
  std::vector<GtkWidget*> open = dialogs_;
  // Walks a copy, so the loop stays valid if destroying a dialog changes dialogs_.
  for (GtkWidget* dialog : open) gtk_widget_destroy(dialog);
  // The page holds nothing to save, and a web process left to notice on
  // its own that the window is gone lingers for seconds on a busy machine.
  webkit_web_view_terminate_web_process(web_);
  gtk_widget_destroy(window_);  // ends the main loop
}

}  // namespace corvane::shell::gtk
