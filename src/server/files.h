// The file routes: the editor page, the other embedded web files, and the
// icon and wallpaper images cached in the data folder.
//
// No text from a request ever reaches the file system except a bundle id
// that passed store::ValidBundle, turned into a file name by the store
// itself, which serves only regular files and follows no link in the
// cache.
// Every function here is safe to call from any number of threads.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "server/http_types.h"
#include "store/store.h"

namespace corvane::server {

// The largest cached image served; a bigger file is answered as missing
// rather than read whole into memory.
inline constexpr size_t kMaxImageBytes = 32u << 20;

// `html` with every "__ASSETS__" replaced by "/v/" and WebFilesVersion(),
// the folder under which the browser may keep the web files. The page
// never holds the session token: anyone who can reach the port may load
// it (admission.h).
std::string PreparePage(std::string_view html);

// A short hash of every embedded web file's name and content: the same
// for one build, and changed by any change of a file.
std::string_view WebFilesVersion();

// The Content-Type for a file name, from its extension.
std::string_view ContentTypeFor(std::string_view name);

// 404 "404 page not found", as plain text.
HttpReply NotFound();

// The catch-all route: `page` for "/" and "/index.html", else the embedded
// web file named by the path, never cached by the browser; or one named
// "/v/<WebFilesVersion()>/<name>", kept for good.
HttpReply WebFileReply(std::string_view path, const std::string& page);

// The cached icon for the text after "/icon/" (with or without ".png"),
// or 404. `version` is the address's "v": when it is the image's current
// version the answer may be kept for good (a changed image gets another
// address); otherwise nothing is said about caching.
HttpReply IconReply(const store::Store& store, std::string_view name, std::string_view version = {});

// Every known icon in one answer, for "/icons": a JSON object of bundle
// id to [version, PNG bytes in base64], so a page draws hundreds of icons
// from one request instead of one each. An icon that changed while the
// answer was made, or that would take the answer past kMaxIconSetBytes, is
// left out; the page asks for it at its own address.
inline constexpr size_t kMaxIconSetBytes = 64u << 20;

// The answer's body, made at most once per set of versions: reading
// hundreds of files takes long enough to be done when a read of the phone
// ends (Prepare) rather than while a page waits for it.
class IconSetCache {
 public:
  struct Body {
    std::shared_ptr<const store::IconVersions> from;  // the versions it was made of
    std::string json;
    bool whole = false;  // nothing was left out
  };
  // The body for the store's current versions.
  std::shared_ptr<const Body> Current(const store::Store& store);
  void Prepare(const store::Store& store) { (void)Current(store); }

 private:
  std::mutex mu_;
  // Guarded by mu_; never held while files are read.
  std::shared_ptr<const Body> held_;
};

// The "/icons" answer. `version` is the address's "v": when it is the
// set's current version (IconVersions::set) and nothing was left out, the
// answer may be kept for good.
HttpReply IconSetReply(IconSetCache& cache, const store::Store& store, std::string_view version);

// The cached wallpaper, or 404; `version` as for icons.
HttpReply WallpaperReply(const store::Store& store, std::string_view version = {});

}  // namespace corvane::server
