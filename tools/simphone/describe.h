// The phone's own account of a layout, in a canonical text form: what it
// took from a client, item by item, as it understands each item (items.h).
// Tests compare it with what the client meant to send, so a fault in the
// client's writer or in the phone's reading shows as the line of the item
// it touched.
//
// One line per list, then one per item in order:
//   dock: 2 items
//   dock.1 app com.example.mail {bundleIdentifier: "com.example.mail", ...}
//   page1: 3 items
//   page1.2 folder "Work" {displayName: "Work", iconLists: <pages 9, 1>, ...}
//   page1.2/1.1 app com.example.notes {...}        folder page 1, member 1
//   page1.3 stack {allowsSuggestions: true, elements: <2>, ...}
//   page1.3/e1 widget small com.example.weather.Today {...}  stack element 1
// A folder's pages and a stack's elements are written as lines of their
// own; every other key, known or not, is written in the braces with its
// value, dictionary keys in byte order. Values keep their types: "text",
// 12, real(60.5), true, date(2024-11-03T09:30:00Z), data(89504e47),
// [..], {..}; a folder page that is not an array is written in place.
//
// Pure functions; thread-safe for trees nobody changes.
#pragma once

#include <string>
#include <vector>

#include "simphone/node.h"

namespace corvane::simphone {

// The canonical text of any value.
std::string DescribeValue(plist_t value);

// The lines of a layout; a layout that is not an array is one line naming
// what it is instead.
std::vector<std::string> DescribeLayout(plist_t layout);

}  // namespace corvane::simphone
