// The window mode: the local server starts first, the phone is read in
// the background, and the editor is shown in the program's own window
// (shell/shell.h) on the address with this run's secret. The address is
// handed to the window inside the process, never on a command line.
#pragma once

#include "base/error.h"
#include "cli/commands.h"

namespace corvane::cli {

// The window's title and sizes.
inline constexpr const char* kWindowTitle = "Corvane";
inline constexpr int kWindowWidth = 1320;
inline constexpr int kWindowHeight = 880;
inline constexpr int kWindowMinWidth = 1000;
inline constexpr int kWindowMinHeight = 680;

// Fails with a sentence for the user when this build has no window or
// there is no display; otherwise returns when the window has closed.
Result<void> RunGui(CommandContext& ctx);

}  // namespace corvane::cli
