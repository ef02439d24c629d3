/*
 * Takes a request through the guard, then to a registered route, a cached icon or a web file, in
 * that order. The constructor fills the router and prepares the page once; after that Serve and
 * Route only read the members. The route lambdas keep a reference to the Studio, so it must
 * outlive the Handler.
 */
#include "server/handler.h"

#include "base/json.h"
#include "server/ai_plan.h"
#include "server/files.h"
#include "server/guard.h"
#include "server/structure.h"
#include "server/web_assets.h"

namespace corvane::server {

namespace {

// The view points into the request and is good only while the request lives. A missing key and an
// empty value look the same to the caller.
std::string_view QueryValue(const HttpRequest& request, const std::string& key) {
  auto it = request.query.find(key);
  return it == request.query.end() ? std::string_view() : std::string_view(it->second);
}

std::string_view EmbeddedIndex() {
  const auto& files = WebFiles();
  auto it = files.find("index.html");
  return it == files.end() ? std::string_view() : it->second;
}

}  // namespace

// allowed_origin_ is built from the member admission_, not from the parameter, which has been
// moved from by then. This needs admission_ to be declared before allowed_origin_ in the class,
// because members are initialised in declaration order.
Handler::Handler(Studio& studio, Admission admission, std::function<void()> on_admitted)
    : studio_(studio),
      admission_(std::move(admission)),
      on_admitted_(std::move(on_admitted)),
      allowed_origin_("http://" + admission_.host()),
      page_(PreparePage(EmbeddedIndex())) {
  router_.Add("/api/state", [&studio](const HttpRequest&) { return writeJSON(RawJSON(studio.StateText())); });
  router_.Add("/icons", [&studio](const HttpRequest& request) {
    return IconSetReply(studio.icon_set(), studio.store(), QueryValue(request, "v"));
  });
  router_.Add("/wallpaper", [&studio](const HttpRequest& request) {
    return WallpaperReply(studio.store(), QueryValue(request, "v"));
  });
  registerSettingsRoutes(router_, studio);
  registerEditRoutes(router_, studio);
  registerStructureRoutes(router_, studio);
  registerWidgetRoutes(router_, studio);
  registerArrangeRoutes(router_, studio);
  registerPhoneRoutes(router_, studio);
  registerPlanRoutes(router_, studio);
}

std::optional<HttpReply> Handler::Guard(const HttpRequest& request) const {
  return server::Guard(request, GuardRules{admission_.host(), allowed_origin_, admission_.token()});
}

HttpReply Handler::Serve(const HttpRequest& request) const {
  // The guard has to come first: on_admitted_ takes a request that gets past this line as proof of
  // the token.
  if (std::optional<HttpReply> refusal = Guard(request)) return std::move(*refusal);
  // Past the guard, a path that needs the token proves that a page holds it.
  if (on_admitted_ && NeedsToken(request.path)) on_admitted_();
  return Route(request);
}

HttpReply Handler::Route(const HttpRequest& request) const {
  // Registered paths win over the icon prefix. For "/icon/com.example.notes.png" no route is added
  // here, so the prefix is cut and IconReply gets "com.example.notes.png".
  if (const RouteFn* route = router_.Find(request.path)) return (*route)(request);
  constexpr std::string_view kIconPrefix = "/icon/";
  if (request.path.starts_with(kIconPrefix)) {
    return IconReply(studio_.store(), std::string_view(request.path).substr(kIconPrefix.size()),
                     QueryValue(request, "v"));
  }
  // Unknown API paths end here too and find no web file of that name.
  return WebFileReply(request.path, page_);
}

}  // namespace corvane::server
