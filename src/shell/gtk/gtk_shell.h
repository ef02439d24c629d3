// The GTK window's one object, shared by its source files: gtk_window.cpp
// (window, menus, loading, zoom, appearance, frame, quitting), gtk_page.cpp
// (navigation, script dialogs, the page's messages) and gtk_control.cpp
// (the tests' control requests). Lives on the stack of Run; every method
// runs on the GTK main loop.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "shell/bridge.h"
#include "shell/frame.h"
#include "shell/gtk/control.h"
#include "shell/shell.h"

namespace corvane::shell::gtk {

class GtkShell {
 public:
  explicit GtkShell(const WindowSpec& spec);
  ~GtkShell();
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Builds the window and runs the main loop until it quits.
  void Run();

  // gtk_window.cpp
  void Perform(Action action);
  void RequestQuit();
  void QuitNow();
  void ApplyAppearance(const std::string& theme);
  void LoadEditor();
  void SetZoom(double zoom);
  double Zoom() const;
  void RunScript(const std::string& script);
  Frame CurrentFrame() const;

  // gtk_page.cpp
  void ConnectPage();
  void OpenOutside(const std::string& uri);
  gboolean OnDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  GtkWidget* OnCreate(WebKitNavigationAction* action);
  gboolean OnScriptDialog(WebKitScriptDialog* dialog);
  gboolean OnLoadFailed(WebKitLoadEvent event, const char* uri, GError* error);
  void OnLoadChanged(WebKitLoadEvent event);
  void ShowQuitQuestion(PendingWork pending);
  // A dialog of ours over the window: tracked so the tests can see it and
  // so quitting can close it first.
  void TrackDialog(GtkWidget* dialog);

  // gtk_control.cpp
  void OnControl(const nlohmann::json& request, ControlSocket::Answer answer);
  void Screenshot(const std::string& path, ControlSocket::Answer answer);

 private:
  void BuildWindow();
  GtkWidget* BuildMenuBar();
  void RestoreFrame(int menu_height);
  void UpdateBackground();
  nlohmann::json StateJson() const;

  const WindowSpec spec_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* web_ = nullptr;
  GtkAccelGroup* accels_ = nullptr;
  GtkCssProvider* background_ = nullptr;
  std::map<std::string, GtkWidget*> items_;  // menu items by label, for the tests
  std::vector<GtkWidget*> dialogs_;
  std::unique_ptr<ControlSocket> control_;

  // The desktop's own dark preference, restored when the page follows the
  // system again.
  gboolean desktop_dark_ = FALSE;
  int attempts_ = 0;         // failed first loads of the editor
  bool committed_ = false;   // a document from the server is in the view
  bool quit_asked_ = false;  // the quit guard's question is on its way or showing
  bool quitting_ = false;
  guint quit_timeout_ = 0;
  GCancellable* quit_check_ = nullptr;
  Frame frame_;  // the last frame while not maximised
  bool maximized_ = false;
  std::vector<guint> sources_;  // signal sources to remove at the end
};

}  // namespace corvane::shell::gtk
