// The native window that shows the editor, seen from the program: a small
// interface that a platform's window implements (GTK on Linux, in
// shell/gtk/; a Cocoa one could sit beside it), chosen at link time.
//
// The core library knows only this interface, so the program and the one
// test binary never link a toolkit: the executable registers its window
// before the command line runs, and a build without one answers that the
// window is missing. Everything here runs on the process's main thread.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"

namespace corvane::shell {

// What the window is given to show.
struct WindowSpec {
  std::string url;    // the editor's address, with this run's secret
  std::string title;  // window title and the application's name in the menus
  int width = 0;      // initial content size, in points
  int height = 0;
  int min_width = 0;  // smallest content size
  int min_height = 0;
  bool inspectable = false;  // the web view may be inspected
  std::string data_folder;   // where the window keeps its frame between launches
  std::string support_address;  // e-mail address of "Contact Support"
  // A private control socket for the window tests (see ControlPath);
  // empty in normal use.
  std::string control_path;
};

class Window {
 public:
  virtual ~Window() = default;
  // Connects to the display. Fails with a sentence for the user when
  // there is none; nothing is shown yet.
  virtual Result<void> Open() = 0;
  // Shows the window on `spec.url` and runs until the user quits or a
  // stop signal (SIGTERM, SIGINT) arrives. The window and its web view are
  // gone when it returns.
  virtual void Run(const WindowSpec& spec) = 0;
};

using WindowFactory = std::unique_ptr<Window> (*)();

// Called once by the executable that carries a window, before Main.
void RegisterWindow(WindowFactory factory);
// The registered window, or null in a build without one.
std::unique_ptr<Window> MakeWindow();

// Whether `CORVANE_DEBUG` asks for an inspectable web view: any non-empty
// value does.
bool InspectableFromEnvironment();

// The control socket's path from `CORVANE_TEST_CONTROL`, for the window
// tests: off (empty) unless set. The socket it names is made reachable by
// this user alone.
std::string ControlPath();

}  // namespace corvane::shell
