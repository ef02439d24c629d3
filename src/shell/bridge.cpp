/*
 * Builds menus, script text and navigation answers from plain arguments, keeping no state between
 * calls. A menu item carries an Action; PageScript turns that into script for the page, or nothing
 * when the window must act itself. PendingWorkScript and PendingWorkFrom are two ends of one
 * exchange, so their numbers must change together. Classify and ClampZoom work alone.
 */
#include "shell/bridge.h"

#include <cmath>

#include "base/json.h"

namespace corvane::shell {

namespace {

// Ids and function names are ours, but they go into script text as
// string literals all the same.
std::string Literal(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// Changes ASCII letters only, whatever the locale; other bytes pass through.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The host of an absolute "scheme://authority/..." address, lower-cased,
// without user information, port or IPv6 brackets.
std::string HostOf(std::string_view rest) {
  if (!rest.starts_with("//")) return "";
  rest.remove_prefix(2);
  // Cutting at the path, query or fragment first keeps an @ or colon further on from being read as
  // part of the host.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  // Must come before the port cut, since an IPv6 address has colons of its own: "[::1]:80" yields
  // "::1".
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    return Lower(authority.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return Lower(authority.substr(0, authority.find(':')));
}

}  // namespace

// An empty {} entry becomes a separator. Undo and Redo share 'z', as the two reloads share 'r', so
// only the shift flag tells them apart.
std::vector<Menu> MenuBar(std::string_view name) {
  const std::string app(name);
  return {
      {app,
       {{"About " + app, Action::kAbout},
        {"Check for Updates\u2026", Action::kCheckUpdates},
        {},
        {"Settings\u2026", Action::kSettings, ','},
        {},
        {"Quit " + app, Action::kQuit, 'q'}}},
      {"File",
       {{"Save Layout\u2026", Action::kSaveLayout, 's'},
        {"Saved Layouts\u2026", Action::kOpenLayouts, 'o'},
        {},
        {"Close Window", Action::kCloseWindow, 'w'}}},
      {"Edit",
       {{"Undo", Action::kUndo, 'z'},
        {"Redo", Action::kRedo, 'z', true},
        {},
        {"Cut", Action::kCut, 'x'},
        {"Copy", Action::kCopy, 'c'},
        {"Paste", Action::kPaste, 'v'},
        {"Select All", Action::kSelectAll, 'a'}}},
      {"View",
       {{"Refresh from iPhone", Action::kRefresh, 'r'},
        {},
        {"Actual Size", Action::kActualSize, '0'},
        {"Zoom In", Action::kZoomIn, '+'},
        {"Zoom Out", Action::kZoomOut, '-'},
        {},
        {"Reload Editor", Action::kReloadEditor, 'r', true}}},
      {"Window", {{"Minimize", Action::kMinimize, 'm'}, {"Zoom", Action::kZoomWindow}}},
      {"Help",
       {{"How to Connect Your iPhone", Action::kHelpConnect, '?'},
        {"Contact Support", Action::kContactSupport}}},
  };
}

std::string ClickScript(std::string_view id) {
  return "(function(){var e=document.getElementById(" + Literal(id) + ");if(e)e.click();})();";
}

// The name is quoted as a literal, but `fallback` is pasted in unescaped and must be complete
// statements.
std::string CallPageScript(std::string_view function, std::string_view fallback) {
  std::string name = Literal(function);
  return "(function(){if(typeof window[" + name + "]===\"function\"){window[" + name + "]();}else{" +
         std::string(fallback) + "}})();";
}

std::optional<std::string> PageScript(Action action) {
  switch (action) {
    case Action::kUndo:
      return CallPageScript("CV_undo");
    case Action::kRedo:
      return CallPageScript("CV_redo");
    case Action::kSettings:
      return CallPageScript("CV_settings", ClickScript("settingsbtn"));
    case Action::kCheckUpdates:
      return CallPageScript("CV_checkUpdates");
    case Action::kRefresh:
      return ClickScript("refresh");
    case Action::kSaveLayout:
      return ClickScript("save");
    case Action::kOpenLayouts:
      return ClickScript("saved");
    case Action::kHelpConnect:
      return ClickScript("helpconnect");
    default:
      return std::nullopt;
  }
}

std::string PendingWorkScript() {
  // "applying" is tested before `disabled`; the other way round, a running apply would answer 0.
  return "(function(){var b=document.getElementById(\"apply\");if(!b)return 0;"
         "if(b.classList.contains(\"applying\"))return 2;return b.disabled?0:1;})();";
}

PendingWork PendingWorkFrom(int answer) {
  switch (answer) {
    case 1:
      return PendingWork::kUnapplied;
    case 2:
      return PendingWork::kApplying;
    default:
      return PendingWork::kNone;
  }
}

// The scheme is checked first, so "about:blank" stays. Ports are ignored, and an http address
// without "//" has an empty host and goes outside.
Destination Classify(std::string_view url) {
  size_t colon = url.find(':');
  if (url.empty() || colon == std::string_view::npos) return Destination::kStay;
  std::string scheme = Lower(url.substr(0, colon));
  if (scheme != "http" && scheme != "https") return Destination::kStay;
  std::string host = HostOf(url.substr(colon + 1));
  return host == "127.0.0.1" || host == "localhost" ? Destination::kStay : Destination::kOutside;
}

double ClampZoom(double zoom) {
  if (!(zoom >= kZoomMin)) return kZoomMin;  // NaN too
  if (zoom > kZoomMax) return kZoomMax;
  // Repeated steps of 0.1 drift, for example to 1.3000000000000003; rounding 130.00000000000003 to
  // 130 removes that before the next step.
  return std::round(zoom * 100) / 100;
}

}  // namespace corvane::shell
