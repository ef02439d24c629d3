/*
 * Builds a fixed, synthetic home-screen layout in memory for the benchmarks: a dock, then fifteen
 * pages mixing widgets, stacks, folders and loose apps. The constants and the widget plan decide
 * the shape, and one Builder numbers everything as it goes. Nothing random enters, so each call
 * gives the same layout. The list order is dock first, then pages, and the byte form is that same
 * layout encoded.
 */
#include "large_layout.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "model/layout_file.h"

namespace corvane::bench {

namespace {

using plist::Array;
using plist::Dict;
using plist::Value;

constexpr int kDockApps = 4;
constexpr int kPages = 15;
constexpr int kCellsPerPage = 24;  // a 4x6 grid
constexpr int kFolders = 40;
constexpr int kFolderApps = 12;
constexpr int kFolderPageSize = 9;
constexpr int kStackElements = 3;

// Pages count from 0 after the dock, so page 0 here is list 1 of the finished layout.
struct WidgetSlot {
  int page;
  const char* size;
  bool stack;
};

// Few enough widgets that loose apps still fill most of the grid, yet every
// size and both single widgets and stacks appear.
constexpr WidgetSlot kWidgetPlan[] = {
    {0, "large", false}, {5, "small", true}, {5, "small", false},
    {10, "medium", true}, {13, "small", true},
};

// Any text other than large or medium counts as 4 cells, so a misspelt size would not be noticed
// here.
int CellsOf(std::string_view size) {
  if (size == "large") return 16;
  if (size == "medium") return 8;
  return 4;
}

// Spreads the folders over the pages: the first pages get one more.
int FoldersOnPage(int page) {
  // 40 folders over 15 pages give 2 each with 10 left over, so pages 0 to 9 hold 3 and the rest
  // hold 2.
  int base = kFolders / kPages;
  return base + (page < kFolders % kPages ? 1 : 0);
}

// An upper-case 8-4-4-4-12 text with version-4 and variant digits, derived
// from `n` so that neighbouring identifiers do not look alike.
std::string UUIDText(uint64_t n) {
  // The 1 added keeps n = 0 from yielding zero; the products wrap modulo 2^64 by design.
  uint64_t a = (n + 1) * 0x9E3779B97F4A7C15ull;
  uint64_t b = (a ^ (a >> 29)) * 0xBF58476D1CE4E5B9ull;
  char out[40];
  std::snprintf(out, sizeof out, "%08X-%04X-4%03X-%04X-%012llX",
                static_cast<unsigned>(a >> 32), static_cast<unsigned>(a >> 16) & 0xFFFFu,
                static_cast<unsigned>(a) & 0xFFFu,
                0x8000u | (static_cast<unsigned>(b >> 48) & 0x3FFFu),
                static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
  return out;
}

// The counters run across the whole layout, so one Builder must make all of it, dock first: the
// first widget refers to app 3, which the dock creates.
class Builder {
 public:
  Array Dock() {
    Array dock;
    for (int i = 0; i < kDockApps; ++i) dock.push_back(App());
    return dock;
  }

  Array Page(int page) {
    Array items = PageWidgets(page);
    int free = kCellsPerPage - WidgetCells(page);
    int folders = FoldersOnPage(page);
    // Page 5 has 16 free cells and 3 folders, so the stride is 5: folders take slots 0, 5 and 10,
    // and the bound on folders leaves slot 15 to an app. Each page needs a folder and at least as
    // many free cells as folders, or a division by zero follows.
    int stride = free / folders;
    for (int slot = 0; slot < free; ++slot) {
      bool folder = slot % stride == 0 && slot / stride < folders;
      items.push_back(folder ? Folder() : App());
    }
    return items;
  }

 private:
  static int WidgetCells(int page) {
    int cells = 0;
    for (const WidgetSlot& w : kWidgetPlan) cells += w.page == page ? CellsOf(w.size) : 0;
    return cells;
  }

  Array PageWidgets(int page) {
    Array out;
    for (const WidgetSlot& w : kWidgetPlan) {
      if (w.page == page) out.push_back(w.stack ? Stack(w.size) : Widget(w.size));
    }
    return out;
  }

  std::string Bundle(int n) { return "com.example.app" + std::to_string(n); }

  Value App() {
    int n = ++apps_;
    return Dict{
        {"bundleIdentifier", Bundle(n)},
        {"displayIdentifier", Bundle(n)},
        {"iconType", "app"},
        {"iconModDate", plist::Date{6.5e8 + 3607.0 * n}},
        {"bundleVersion", "1." + std::to_string(n % 10)},
    };
  }

  Value Folder() {
    static constexpr const char* kNames[] = {"Games", "Utilities", "Social", "Travel", "Work"};
    int n = folders_++;
    Array pages;
    Array page;
    for (int i = 0; i < kFolderApps; ++i) {
      page.push_back(App());
      // Twelve apps split into folder pages of 9 and 3; the exchange also empties the page for the
      // next run.
      if (page.size() == kFolderPageSize || i + 1 == kFolderApps) pages.push_back(std::exchange(page, {}));
    }
    // Folder 7 becomes "Social 2"; the number rises after every five names, which keeps names
    // distinct.
    std::string name = std::string(kNames[n % 5]) + " " + std::to_string(n / 5 + 1);
    return Dict{{"displayName", name}, {"listType", "folder"}, {"iconLists", std::move(pages)}};
  }

  // The widget of some earlier app, with a fresh identifier.
  Dict WidgetFields() {
    std::string bundle = Bundle(7 * widgets_++ + 3);
    return Dict{
        {"widgetIdentifier", bundle + ".widget"},
        {"containerBundleIdentifier", bundle},
        {"uniqueIdentifier", UUIDText(uuids_++)},
    };
  }

  Value Widget(const char* size) {
    Dict d = WidgetFields();
    d.emplace("gridSize", size);
    d.emplace("iconType", "custom");
    return d;
  }

  Value Stack(const char* size) {
    Array elements;
    for (int i = 0; i < kStackElements; ++i) {
      Dict e = WidgetFields();
      e.emplace("elementType", "widget");
      elements.push_back(std::move(e));
    }
    // The stack takes a widget number and identifier of its own, besides those of its three
    // elements.
    Value stack = Widget(size);
    // Read the middle element's identifier before the elements are moved away below.
    stack.Set("userSelectedElementIdentifier", *elements[1].Find("uniqueIdentifier"));
    stack.Set("elements", std::move(elements));
    return stack;
  }

  int apps_ = 0;
  int folders_ = 0;
  int widgets_ = 0;
  uint64_t uuids_ = 0;
};

}  // namespace

model::Layout MakeLargeLayout() {
  Builder b;
  model::Layout layout;
  layout.push_back(b.Dock());
  for (int page = 0; page < kPages; ++page) layout.push_back(b.Page(page));
  return layout;
}

std::string LargeLayoutBytes() { return model::EncodeLayout(MakeLargeLayout()); }

}  // namespace corvane::bench
