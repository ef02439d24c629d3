/*
 * Turns lists of bundle ids into what the user is shown about removed apps. NamedApps pairs each
 * id with a display name. Once the layout is read back after an apply, PutBackApps narrows the
 * removed ids to those it still holds, and that result feeds PutBackSentence. Each function works
 * on its arguments alone.
 */
#include "server/removed_apps.h"

#include <algorithm>
#include <set>

#include "model/names.h"

namespace corvane::server {

nlohmann::json NamedApps(const std::vector<std::string>& bundles, const NameTable& names) {
  nlohmann::json out = nlohmann::json::array();
  for (const std::string& bundle : bundles) {
    auto it = names.find(bundle);
    // An empty name in the table counts as missing, so both cases fall back to model::AppName.
    std::string name = it != names.end() && !it->second.empty() ? it->second : model::AppName(bundle);
    out.push_back({{"bundle", bundle}, {"name", std::move(name)}});
  }
  return out;
}

std::vector<std::string> PutBackApps(const std::vector<std::string>& removed, const model::Layout& back) {
  std::set<std::string> placed = model::AppItemSet(back);
  std::vector<std::string> out;
  // Walking `removed` instead of the set keeps the order of removal in the result.
  for (const std::string& bundle : removed) {
    if (placed.contains(bundle)) out.push_back(bundle);
  }
  return out;
}

std::string PutBackSentence(const std::vector<std::string>& put_back, const NameTable& names) {
  if (put_back.empty()) return "";
  const bool one = put_back.size() == 1;
  std::string text = "Your iPhone put ";
  text.append(namesOf(put_back, 12, names)).append(" back on a page, although you removed ");
  text.append(one ? "it" : "them").append(" from the Home Screen.");
  return text;
}

std::vector<std::string> WithoutRemoved(std::vector<std::string> apps, const std::vector<std::string>& removed) {
  std::erase_if(apps, [&](const std::string& bundle) {
    return std::find(removed.begin(), removed.end(), bundle) != removed.end();
  });
  return apps;
}

}  // namespace corvane::server
