// `/api/apply` and `/api/refresh`, the two routes that talk to the phone,
// and `/api/putback`, which stages what an apply replaced. The first two
// run the phone work outside the session lock (see Studio).

#include "server/body.h"
#include "server/handler.h"

namespace corvane::server {

void registerPhoneRoutes(Router& router, Studio& studio) {
  router.Add("/api/apply", [&studio](const HttpRequest& http) {
    // Strict: a `dry_run` of "true" or 1 must never be taken for a real write.
    Studio::ApplyRequest request;
    Result<void> decoded = RequestBody::ReadAll(http, [&](RequestBody& b) {
      b.Read("allow_unplaced", request.allow_unplaced).Read("dry_run", request.dry_run).Read("rev", request.rev);
    });
    if (!decoded) return writeJSON(Refused(decoded.error().text()));
    return writeJSON(studio.Apply(request));
  });
  // Stages what the phone had before the last apply; writes nothing.
  router.Add("/api/putback", [&studio](const HttpRequest& http) {
    std::optional<int64_t> rev;
    Result<void> decoded = RequestBody::ReadAll(http, [&](RequestBody& b) { b.Read("rev", rev); });
    if (!decoded) return writeJSON(Refused(decoded.error().text()));
    return writeJSON(studio.PutBack(rev));
  });
  router.Add("/api/refresh", [&studio](const HttpRequest&) { return writeJSON(studio.Refresh()); });
}

}  // namespace corvane::server
