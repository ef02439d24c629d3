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
#include <optional>
#include <string>
#include <string_view>

#include "server/http_types.h"
#include "store/store.h"

namespace corvane::server {

// The largest cached image served; a bigger file is answered as missing
// rather than read whole into memory.
inline constexpr size_t kMaxImageBytes = 32u << 20;

// `html` with the first "__SESSION__" replaced by `token`; any later one
// is left as it is.
std::string PreparePage(std::string_view html, std::string_view token);

// The Content-Type for a file name, from its extension.
std::string_view ContentTypeFor(std::string_view name);

// 404 "404 page not found", as plain text.
HttpReply NotFound();

// The catch-all route: `page` for "/" and "/index.html", else the embedded
// web file named by the path; never cached by the browser.
HttpReply WebFileReply(std::string_view path, const std::string& page);

// The cached icon for the text after "/icon/" (with or without ".png"),
// or 404. `version` is the address's "v": when it is the image's current
// version the answer may be kept for good (a changed image gets another
// address); otherwise nothing is said about caching.
HttpReply IconReply(const store::Store& store, std::string_view name, std::string_view version = {});

// The cached wallpaper, or 404; `version` as for icons.
HttpReply WallpaperReply(const store::Store& store, std::string_view version = {});

}  // namespace corvane::server
