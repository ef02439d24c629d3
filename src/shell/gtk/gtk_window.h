// The window on Linux: a GTK 3 window with a menu bar over a WebKitGTK
// web view that shows the editor page. See shell/shell.h for the contract
// and shell/bridge.h for the menus and page scripts it carries out.
//
// Everything runs on the GTK main loop of the thread that calls Run (the
// process's main thread); the local server answers the page from its own
// threads. SIGTERM and SIGINT quit at once, without the quit guard, so a
// logout never waits on a question.
#pragma once

#include <memory>

#include "shell/shell.h"

namespace corvane::shell::gtk {

std::unique_ptr<Window> MakeGtkWindow();

}  // namespace corvane::shell::gtk
