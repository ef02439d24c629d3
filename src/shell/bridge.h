// What the window does, apart from any toolkit: the menus, the scripts by
// which menu commands reach the editor page, which addresses stay in the
// window, and the zoom steps. A window implementation builds its menu bar
// from MenuBar() and maps each Action to these scripts or to its own
// toolkit call, so every platform's window offers the same commands.
//
// The page holds all editing logic: a command either clicks one of the
// page's elements or calls one of its hooks (`CV_undo`, `CV_redo`,
// `CV_settings`, `CV_checkUpdates`). Scripts are evaluated without waiting
// for a result; a missing element or hook does nothing, except where a
// fallback is named.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::shell {

enum class Action {
  kAbout,
  kCheckUpdates,
  kSettings,
  kQuit,
  kSaveLayout,
  kOpenLayouts,
  kCloseWindow,
  kUndo,
  kRedo,
  kCut,
  kCopy,
  kPaste,
  kSelectAll,
  kRefresh,
  kActualSize,
  kZoomIn,
  kZoomOut,
  kReloadEditor,
  kMinimize,
  kZoomWindow,
  kHelpConnect,
  kContactSupport,
};

// One entry of a menu: a separator when `label` is empty. `key` is the
// character pressed with the platform's command modifier (Ctrl on Linux),
// 0 for none; `shift` adds Shift.
struct MenuItem {
  std::string label;
  Action action = Action::kAbout;
  char key = 0;
  bool shift = false;
};

struct Menu {
  std::string title;  // the application menu's title is the application's name
  std::vector<MenuItem> items;
};

// The menu bar for the application called `name`, in order. Items that
// mean nothing on Linux (hiding applications, bringing all to front) are
// left out there.
std::vector<Menu> MenuBar(std::string_view name);

// A script that clicks the page's element `id` if it exists.
std::string ClickScript(std::string_view id);
// A script that calls the page's global function `function` if it is one,
// and otherwise runs `fallback` (nothing when empty).
std::string CallPageScript(std::string_view function, std::string_view fallback = {});
// The script an Action sends to the page, or nothing for an Action the
// window carries out itself.
std::optional<std::string> PageScript(Action action);

// What the quit guard must ask about, as the page's script answers it.
enum class PendingWork {
  kNone = 0,       // nothing to lose: quit at once
  kUnapplied = 1,  // changes not yet written to the phone
  kApplying = 2,   // an apply is writing to the phone now
};
// Answers the PendingWork number: 2 while the page's `apply` button shows
// an apply under way (its "applying" class; the button is disabled then),
// 1 when it exists and is enabled, else 0.
std::string PendingWorkScript();
// The script's answer read back; anything else is kNone.
PendingWork PendingWorkFrom(int answer);

// The quit guard's texts.
inline constexpr std::string_view kQuitQuestion = "Quit without applying your changes?";
inline constexpr std::string_view kQuitExplanation =
    "You have changes that haven't been applied to your iPhone. If you quit now, they will be lost.";
inline constexpr std::string_view kQuitWhileApplying = "Corvane is writing to your iPhone. Quit anyway?";
inline constexpr std::string_view kQuitCancel = "Cancel";
inline constexpr std::string_view kQuitAnyway = "Quit Anyway";

// Where a navigation of the web view goes.
enum class Destination {
  kStay,     // no address, not http(s), or the editor's own host
  kOutside,  // an http or https address elsewhere: the default browser
};
// `url` as the web view gives it (absolute, already normalised).
Destination Classify(std::string_view url);

// Page zoom: kept within 0.5 to 2.5 and on hundredths, so three steps in
// from 1 are exactly 1.3.
inline constexpr double kZoomMin = 0.5;
inline constexpr double kZoomMax = 2.5;
inline constexpr double kZoomStep = 0.1;
double ClampZoom(double zoom);

// First load retries: the server may not listen yet.
inline constexpr int kLoadRetries = 40;
inline constexpr int kLoadRetryMs = 250;

}  // namespace corvane::shell
