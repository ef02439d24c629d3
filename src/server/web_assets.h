// The editor's web files, built into the executable from web/ at build
// time: file name (no folder) to content.
#pragma once

#include <map>
#include <string_view>

namespace corvane::server {

const std::map<std::string_view, std::string_view>& WebFiles();

}  // namespace corvane::server
