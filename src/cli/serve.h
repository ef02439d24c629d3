// The browser mode: load the layout, open the local listener, print the
// banner, open the editor in the browser and serve until stopped.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/commands.h"

namespace corvane::cli {

// "\n  Corvane → ADDRESS\n  Ctrl-C to stop.\n\n".
std::string Banner(std::string_view address);

// Starts the system's URL opener with `address` and does not wait for it;
// a failure to start is ignored. Never goes through a shell.
void openBrowser(const std::string& address);

Result<void> RunServe(CommandContext& ctx);

}  // namespace corvane::cli
