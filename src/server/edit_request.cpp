// The `/api/edit` body as a typed request.

#include "server/body.h"
#include "server/edit.h"

namespace corvane::server {

// Each key fills the field of the same name, with no check between the reads. An error from Finish
// ends the decoding before `r` is returned, so a new field needs its Read above that call.
Result<EditRequest> DecodeEditRequest(const HttpRequest& request) {
  RequestBody b = TRY(RequestBody::Decode(request));
  EditRequest r;
  b.Read("op", r.op).Read("rev", r.rev).Read("from", r.from).Read("to", r.to).Read("list", r.list);
  b.Read("at", r.at).Read("app", r.app).Read("into", r.into).Read("name", r.name).Read("slot", r.slot);
  b.Read("size", r.size).Read("id", r.id).Read("order", r.order).Read("many", r.many).Read("apps", r.apps);
  b.Read("index", r.index).Read("to2", r.to2).Read("force", r.force).Read("mode", r.mode);
  b.Read("lists", r.lists).Read("unfold", r.unfold).Read("bands", r.bands);
  TRY(b.Finish());
  return r;
}

}  // namespace corvane::server
