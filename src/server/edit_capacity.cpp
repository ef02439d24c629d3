// What the phone can show: page cells and dock places.

#include <cmath>

#include "model/widgets.h"
#include "server/edit.h"

namespace corvane::server {

namespace {

// A metric as the session reads it: truncated toward zero, with `fallback`
// when absent, not finite or below 1.
int MetricOr(const Metrics& metrics, std::string_view key, int fallback) {
  auto it = metrics.find(key);
  if (it == metrics.end() || !std::isfinite(it->second)) return fallback;
  double v = std::trunc(it->second);
  // The range is tested before the cast, since casting a double that an int cannot hold is
  // undefined. 0.5 truncates to 0 and takes the fallback, as does a value above 100000.
  return v < 1 || v > 100000 ? fallback : static_cast<int>(v);
}

}  // namespace

Capacity CapacityOf(const SessionState& state) {
  return Capacity{MetricOr(state.metrics, "homeScreenIconColumns", 4), state.cellsPerPage(),
                  MetricOr(state.metrics, "homeScreenIconDockMaxCount", 4), state.folderPerPage(),
                  MetricOr(state.metrics, "homeScreenIconMaxPages", 15)};
}

// Widget sizes scale with the columns: a medium one takes 8 cells at four columns and 10 at five.
// An unknown or missing size counts as one cell.
int cellsOf(const model::Value& item, const Capacity& capacity) {
  std::string size = model::GridSize(item);
  if (size == "small") return 4;
  if (size == "medium") return capacity.columns * 2;
  if (size == "large") return capacity.columns * 4;
  return 1;
}

// The result is negative for an overfull list. A list that does not exist has 0 free, while an
// entry that is not an array counts as empty.
int freeCells(const model::Layout& layout, int list, const Capacity& capacity) {
  if (list < 0 || static_cast<size_t>(list) >= layout.size()) return 0;
  const plist::Array* items = layout[list].array();
  size_t count = items == nullptr ? 0 : items->size();
  if (list == 0) return capacity.dock_max - static_cast<int>(count);
  int used = 0;
  if (items != nullptr) {
    for (const model::Value& item : *items) used += cellsOf(item, capacity);
  }
  return capacity.cells_per_page - used;
}

Error FullListError(int list) {
  if (list == 0) return Error("The dock is full. Move an icon out of the dock first.");
  return Error("Page " + std::to_string(list) +
               " is full. Make room on that page first, or choose a different page.");
}

Result<void> roomFor(const model::Layout& layout, const model::Value& item, int from_list, int to_list,
                     const Capacity& capacity) {
  if (from_list == to_list) return {};
  // Each item needs at least one cell, so a missing target list, with 0 free, ends in the "full"
  // error too.
  if (freeCells(layout, to_list, capacity) >= cellsOf(item, capacity)) return {};
  return FullListError(to_list);
}

}  // namespace corvane::server
