// Apps the user took off the Home Screen on purpose, as the review and the
// verdict of an apply speak of them.
//
// A phone given a layout without some installed app may keep it in the App
// Library only or put it back on a page; Corvane promises neither, and says
// afterwards which it was. Pure functions over copies taken under the
// session lock.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/items.h"
#include "server/apply_rules.h"

namespace corvane::server {

// Each bundle with the name the review shows: [{bundle, name}], in order.
nlohmann::json NamedApps(const std::vector<std::string>& bundles, const NameTable& names);

// The removed apps that a page of `back` (the layout read back) holds.
std::vector<std::string> PutBackApps(const std::vector<std::string>& removed, const model::Layout& back);

// The verdict's sentence for them; empty when there are none.
std::string PutBackSentence(const std::vector<std::string>& put_back, const NameTable& names);

// `apps` without the bundles of `removed`.
std::vector<std::string> WithoutRemoved(std::vector<std::string> apps, const std::vector<std::string>& removed);

}  // namespace corvane::server
