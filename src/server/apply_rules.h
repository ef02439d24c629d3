// The checks and judgements around writing a layout to the phone, apart
// from the phone itself: whether a layout may be sent (no app invented,
// none dropped unless the user allows it), which installed apps it leaves
// on no page, how app names are listed in a sentence, and how closely a
// read-back layout followed the one sent.
//
// Pure functions over copies the caller took under the session lock.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "device/info.h"
#include "model/items.h"

namespace corvane::server {

using NameTable = std::map<std::string, std::string>;

// The bundles as a list for a sentence: each the installed app's name from
// `names` or the name derived from the identifier, sorted by lower-case
// form, at most `limit` followed by "and N more", joined by ", ".
std::string namesOf(const std::vector<std::string>& bundles, size_t limit, const NameTable& names);

// The layout to send (the working layout itself), or the sentence that
// refuses it: apps neither on the phone's layout nor installed, or, unless
// `allow_unplaced`, apps of the phone's layout that it leaves on no page
// other than those the user `removed` on purpose.
Result<model::Layout> validated(const model::Layout& working, const model::Layout& baseline, bool allow_unplaced,
                                const std::vector<device::App>& apps, const NameTable& names,
                                const std::set<std::string>& removed = {});

// The user's installed apps on no page of `layout`, sorted by bundle.
std::vector<std::string> UnplacedUserApps(const model::Layout& layout, const std::vector<device::App>& apps);
// The apps `sent` leaves on no page: the installed user apps missing from
// it, or, when the phone's listing could not be read (`apps_unknown`), the
// apps of the phone's own layout missing from it, the only ones known to be
// installed. Sorted by bundle.
std::vector<std::string> UnplacedApps(const model::Layout& sent, const model::Layout& baseline,
                                      const std::vector<device::App>& apps, bool apps_unknown);
// The warning for those apps; empty when there are none.
std::string UnplacedWarning(size_t count);
// The warning that apps on no page cannot all be listed, when the phone's
// listing could not be read; empty otherwise.
std::string AppsUnknownWarning(bool apps_unknown);

// The warning for a layout with more Home Screen pages (the dock aside)
// than the phone keeps; empty when it has no more.
std::string PageLimitWarning(const model::Layout& layout, int max_pages);

// `confidence` and `message` for a read-back layout.
nlohmann::json verify(const model::Layout& baseline, const model::Layout& sent, const model::Layout& read_back);

}  // namespace corvane::server
