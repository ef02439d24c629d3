/*
 * Reads and edits a widget dictionary, whether it is a single widget or a stack held in its
 * `elements` list. The readers go through Elements and FirstText, so a missing list becomes a null
 * pointer and a missing text an empty string, not an error. The stack editors find their widgets
 * by ElementID, and an edit that is refused leaves the item as it was.
 */
#include "model/widgets.h"

namespace corvane::model {

namespace {

std::string FirstText(const Value& item, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    std::string text = str(item, key);
    if (!text.empty()) return text;
  }
  return "";
}

const plist::Array* Elements(const Value& item) {
  const Value* elements = item.Find("elements");
  return elements == nullptr ? nullptr : elements->array();
}

}  // namespace

std::string WidgetBundle(const Value& item) {
  auto provider = [](const Value& v) {
    return FirstText(v, {"containerBundleIdentifier", "widgetIdentifier", "bundleIdentifier"});
  };
  // The item's own keys win over those of its elements: a widgetIdentifier on the item is taken
  // before a containerBundleIdentifier inside the list.
  std::string own = provider(item);
  if (!own.empty()) return own;
  if (const plist::Array* elements = Elements(item)) {
    for (const Value& element : *elements) {
      std::string found = provider(element);
      if (!found.empty()) return found;
    }
  }
  return "";
}

int WidgetCount(const Value& item) {
  const plist::Array* elements = Elements(item);
  int count = 0;
  if (elements != nullptr) {
    // Entries that are not dictionaries do not count: two dictionaries and a string give 2, while
    // an empty list ends up as 1.
    for (const Value& element : *elements) count += element.is_dict() ? 1 : 0;
  }
  return count == 0 ? 1 : count;
}

std::string GridSize(const Value& item) { return str(item, "gridSize"); }

std::string WidgetSize(const Value& item) {
  std::string size = GridSize(item);
  return size.empty() ? "small" : size;
}

Result<void> SetWidgetSize(Value& item, std::string_view size) {
  if (size != "small" && size != "medium" && size != "large")
    return Error("A widget can only be small, medium, or large.");
  if (!item.is_dict()) return Error("That item is not a widget.");
  if (!item.Has("gridSize")) return Error("This widget cannot be resized.");
  item.Set("gridSize", Value(size));
  return {};
}

// The result is a copy, so changes to it reach the item only through SetWidgetElements.
std::vector<Value> WidgetElements(const Value& item) {
  const plist::Array* elements = Elements(item);
  if (elements != nullptr && !elements->empty()) return *elements;
  return {item};
}

void SetWidgetElements(Value& item, std::vector<Value> elements) {
  item.Set("elements", Value(plist::Array(std::move(elements))));
}

std::string ElementID(const Value& item) {
  if (!item.is_dict()) return "";
  return FirstText(item, {"uniqueIdentifier", "displayIdentifier", "widgetIdentifier"});
}

std::string StackSelected(const Value& item) { return str(item, "userSelectedElementIdentifier"); }

Result<void> SetStackSelected(Value& item, std::string_view id) {
  if (!item.is_dict()) return Error("That item is not a widget.");
  // A single widget comes back from WidgetElements as its own only element, so its own identifier
  // is accepted here too.
  for (const Value& element : WidgetElements(item)) {
    if (ElementID(element) == id) {
      item.Set("userSelectedElementIdentifier", Value(id));
      return {};
    }
  }
  return Error("That widget is not in this stack.");
}

namespace {

constexpr const char* kNotStack = "That widget is not a stack.";
constexpr const char* kNotInStack = "That widget is not in this stack.";
constexpr const char* kLeftEmpty =
    "A stack cannot be left empty. To get rid of the last widget, remove the whole widget from the page "
    "instead.";

}  // namespace

Result<void> reorderStack(Value& item, const std::vector<std::string>& order) {
  if (!IsStack(item)) return Error(kNotStack);
  plist::Array& elements = *item.Find("elements")->array();
  std::vector<bool> taken(elements.size(), false);
  plist::Array reordered;
  reordered.reserve(elements.size());
  // Moves element i out, so `taken` has to be tested before elements[i] is read again. With a, b,
  // c and the order c, x, c, the first c is taken, x and the second c match nothing, and the rest
  // follow: c, a, b.
  auto take = [&](size_t i) {
    taken[i] = true;
    reordered.push_back(std::move(elements[i]));
  };
  for (const std::string& id : order) {
    for (size_t i = 0; i < elements.size(); ++i) {
      if (!taken[i] && ElementID(elements[i]) == id) {
        take(i);
        break;
      }
    }
  }
  for (size_t i = 0; i < elements.size(); ++i) {
    if (!taken[i]) take(i);
  }
  elements = std::move(reordered);
  return {};
}

Result<void> removeFromStack(Value& item, std::string_view id) {
  if (!IsStack(item)) return Error(kNotStack);
  plist::Array& elements = *item.Find("elements")->array();
  if (elements.size() < 2) return Error(kLeftEmpty);
  plist::Array kept;
  // Copies instead of moving, since both refusals below must leave the stack untouched. Elements
  // that share the identifier all go, which is why `kept` can be empty even when the stack held
  // two or more.
  for (const Value& element : elements) {
    if (ElementID(element) != id) kept.push_back(element);
  }
  if (kept.size() == elements.size()) return Error(kNotInStack);
  if (kept.empty()) return Error(kLeftEmpty);
  bool selected_removed = StackSelected(item) == id;
  std::string first = ElementID(kept.front());
  elements = std::move(kept);
  if (selected_removed) item.Set("userSelectedElementIdentifier", Value(first));
  return {};
}

}  // namespace corvane::model
