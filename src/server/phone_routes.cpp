// `/api/apply` and `/api/refresh`: the two routes that talk to the phone.
// Both run the phone work outside the session lock (see Studio).

#include "server/handler.h"

namespace corvane::server {

void registerPhoneRoutes(Router& router, Studio& studio) {
  router.Add("/api/apply", [&studio](const HttpRequest& request) {
    std::optional<nlohmann::json> body = DecodeBody(request);
    if (!body) {
      return writeJSON({{"ok", false}, {"error", "The request could not be understood. Please try again."}});
    }
    return writeJSON(studio.Apply(BoolField(*body, "allow_unplaced"), BoolField(*body, "dry_run")));
  });
  router.Add("/api/refresh", [&studio](const HttpRequest&) { return writeJSON(studio.Refresh()); });
}

}  // namespace corvane::server
