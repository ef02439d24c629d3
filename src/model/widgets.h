// Widget and widget-stack accessors.
//
// A widget is a dictionary with a grid size, a widget identifier or an
// `elements` list; a stack is a widget whose `elements` holds several
// widgets, one of them selected to show on top. Readers never fail; the
// setters refuse with a sentence for the user. Nothing here locks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/items.h"

namespace corvane::model {

// The bundle of the app that provides the widget (or its first element's).
std::string WidgetBundle(const Value& item);
// The number of dictionaries in `elements`; 1 when there are none.
int WidgetCount(const Value& item);
// "small", "medium" or "large" (or whatever the phone wrote); "small" when
// unset.
std::string WidgetSize(const Value& item);
std::string GridSize(const Value& item);
Result<void> SetWidgetSize(Value& item, std::string_view size);
// The stack's widgets, or the item itself when it is a single widget.
std::vector<Value> WidgetElements(const Value& item);
void SetWidgetElements(Value& item, std::vector<Value> elements);
std::string ElementID(const Value& item);
std::string StackSelected(const Value& item);
Result<void> SetStackSelected(Value& item, std::string_view id);

// Puts the stack's elements in the order `order` names them (repeated or
// unknown identifiers skipped), followed by the rest in their old order.
// The element on screen stays the same.
Result<void> reorderStack(Value& item, const std::vector<std::string>& order);
// Drops the element `id` from the stack; when it was the one on screen, the
// first remaining element takes its place. A stack is never left empty.
Result<void> removeFromStack(Value& item, std::string_view id);

}  // namespace corvane::model
