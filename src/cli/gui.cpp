#include "cli/gui.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <thread>

#include "cli/shutdown.h"
#include "server/admission.h"
#include "server/handler.h"
#include "server/http_server.h"
#include "shell/shell.h"

#ifndef CORVANE_SUPPORT_ADDRESS
#define CORVANE_SUPPORT_ADDRESS ""
#endif

namespace corvane::cli {

namespace {

// What `Begin` runs in the background: the command modes' load, reporting
// through the session's own progress, so the page shows it behind its
// cover while the window is already open.
server::Loader WindowLoader(server::Studio& studio, const Flags& flags) {
  return [&studio, flags](const server::ProgressFn& progress) -> Result<void> {
    if (!flags.fixture.empty()) return studio.LoadFixture(flags.fixture, progress);
    progress("Reading the phone\u2026");
    return studio.LoadDevice(flags.udid, !flags.no_icons, progress);
  };
}

}  // namespace

Result<void> RunGui(CommandContext& ctx) {
  std::unique_ptr<shell::Window> window = shell::MakeWindow();
  if (window == nullptr) {
    return Error(
        "This copy of Corvane was built without its window, so use corvane serve to open the editor in your "
        "browser.");
  }
  // Before anything starts: without a display there is nothing to serve.
  TRY(window->Open());

  auto server = server::HttpServer::Listen(ctx.flags.port);
  if (!server) return server.error();
  server::Admission admission((*server)->host(), ctx.studio.session());
  shell::WindowSpec spec;
  // Handed to the web view in this process, never on a command line; the
  // page takes the token from the fragment as a browser's page does.
  spec.url = admission.Address();
  server::Handler handler(ctx.studio, std::move(admission));
  std::thread serving([&server, &handler] { (void)(*server)->Serve(handler); });

  ctx.studio.Begin(WindowLoader(ctx.studio, ctx.flags));

  spec.title = kWindowTitle;
  spec.width = kWindowWidth;
  spec.height = kWindowHeight;
  spec.min_width = kWindowMinWidth;
  spec.min_height = kWindowMinHeight;
  spec.inspectable = shell::InspectableFromEnvironment();
  spec.data_folder = ctx.studio.store().Root();
  spec.support_address = CORVANE_SUPPORT_ADDRESS;
  spec.control_path = shell::ControlPath();
  window->Run(spec);
  window.reset();

  (*server)->Stop();
  ExitAfterGrace(kStopGrace);
  serving.join();
  // Quitting ends the process: a phone read still under way in the
  // background must not hold it open, so the session is not wound down.
  std::cout.flush();
  std::fflush(nullptr);
  ::_exit(0);
}

}  // namespace corvane::cli
