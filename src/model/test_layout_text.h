// Layouts written as text, so that a table row of a test shows whole
// pages: Parse builds a layout from text, Show writes one back, and
// RunCases checks a table of edits from one text to another.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <vector>
#include <string>

#include "base/error.h"
#include "model/items.h"
#include "model/test_items.h"

namespace corvane::model::testing {

// Lists are separated by "|", "-" is an empty list, "#" an entry that is
// not an array, a word starting with "WM" a medium widget, any other word
// starting with "W" a small widget, a word starting with "@" a web clip
// with that identifier, "Name{a,b;c}" a folder with pages "a b" and "c",
// and any other word an app of that bundle.
inline Value ParseItem(const std::string& token) {
  if (size_t open = token.find('{'); open != std::string::npos) {
    std::string body = token.substr(open + 1, token.size() - open - 2);
    plist::Array pages;
    std::stringstream page_text(body);
    for (std::string page; std::getline(page_text, page, ';');) {
      plist::Array members;
      std::stringstream member_text(page);
      for (std::string m; std::getline(member_text, m, ',');) members.push_back(ParseItem(m));
      pages.emplace_back(std::move(members));
    }
    if (body.empty()) pages.emplace_back(plist::Array{});
    return Dict({{"displayName", Value(token.substr(0, open))},
                 {"listType", "folder"},
                 {"iconLists", Value(std::move(pages))}});
  }
  if (token.starts_with("WM")) return Dict({{"gridSize", "medium"}, {"widgetIdentifier", Value(token)}});
  if (token[0] == 'W') return Dict({{"gridSize", "small"}, {"widgetIdentifier", Value(token)}});
  if (token[0] == '@') {
    return Dict({{"displayIdentifier", Value(token)}, {"webClipURL", Value("https://example.org/" + token.substr(1))}});
  }
  return App(token);
}

inline Layout Parse(const std::string& text) {
  Layout layout;
  std::stringstream lists(text);
  for (std::string list_text; std::getline(lists, list_text, '|');) {
    std::stringstream tokens(list_text);
    plist::Array list;
    bool not_array = false;
    for (std::string token; tokens >> token;) {
      if (token == "#") not_array = true;
      else if (token != "-") list.push_back(ParseItem(token));
    }
    layout.push_back(not_array ? Value("not a list") : Value(std::move(list)));
  }
  return layout;
}

inline std::string ShowItem(const Value& item) {
  if (IsFolder(item)) {
    std::string out = str(item, "displayName") + "{";
    const Value* pages = item.Find("iconLists");
    bool first_page = true;
    for (const Value& page : *pages->array()) {
      if (!first_page) out += ";";
      first_page = false;
      bool first = true;
      for (const Value& member : *page.array()) {
        if (!first) out += ",";
        first = false;
        out += ShowItem(member);
      }
    }
    return out + "}";
  }
  if (IsWidget(item)) return str(item, "widgetIdentifier");
  if (item.Has("webClipURL")) return str(item, "displayIdentifier");
  return BundleOf(item);
}

inline std::string Show(const Layout& layout) {
  std::string out;
  for (size_t i = 0; i < layout.size(); ++i) {
    if (i > 0) out += " | ";
    const plist::Array* list = layout[i].array();
    if (list == nullptr) {
      out += "#";
    } else if (list->empty()) {
      out += "-";
    } else {
      for (size_t j = 0; j < list->size(); ++j) out += (j > 0 ? " " : "") + ShowItem((*list)[j]);
    }
  }
  return out;
}

// One edit on a starting layout. With `error` empty the edit must succeed
// and leave `want`; otherwise it must refuse with `error`, and when `want`
// is set the layout must then read `want` (usually: unchanged).
struct Case {
  const char* label;
  const char* start;
  std::function<Result<void>(Layout&)> op;
  const char* want;
  const char* error = "";
};

inline void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Layout layout = Parse(c.start);
    Result<void> result = c.op(layout);
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(result) << result.error().text();
      EXPECT_EQ(Show(layout), c.want);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(), c.error);
      if (std::string(c.want).size() > 0) {
        EXPECT_EQ(Show(layout), c.want);
      }
    }
  }
}

}  // namespace corvane::model::testing
