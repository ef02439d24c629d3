// The browser mode: load the layout, open the local listener, print the
// banner with the editor's address (which carries this run's secret, see
// server/admission.h), open the editor in the browser and serve until
// stopped.
//
// The browser is never given the address on its command line, where every
// user of the machine could read it: it is opened on a one-use launch page
// in the data folder, readable by the user alone, that forwards to the
// address; the page is removed once a browser has brought the secret, and
// when serving ends.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/commands.h"

namespace corvane::cli {

// "\n  Corvane → ADDRESS\n  Ctrl-C to stop.\n\n".
std::string Banner(std::string_view address);

// Starts the system's opener on `target` (a file or an address) and does
// not wait for it; a failure to start is ignored. Never goes through a
// shell.
void openBrowser(const std::string& target);

// The launch page's path for the listener on `port`, in the data folder
// `root`.
std::string LaunchPagePath(const std::string& root, int port);

Result<void> RunServe(CommandContext& ctx);

}  // namespace corvane::cli
