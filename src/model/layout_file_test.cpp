/*
 * Checks reading and writing of layout files against fixtures in the source tree. A layout is
 * loaded by path, encoded again and compared either as bytes or as decoded values, depending on
 * whether the file was in Corvane's own form. The failure tests compare the whole sentence shown
 * to the user, so rewording one in the loader means changing it here too.
 */
#include "model/layout_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "model/compare.h"
#include "server/friendly.h"
#include "store/test_folder.h"

namespace corvane::model {
namespace {

std::string Fixture(const std::string& name) { return std::string(CORVANE_SOURCE_DIR) + "/" + name; }

// A missing fixture reads as an empty string here. The round-trip test still notices, because it
// asserts that LoadBackup succeeded before it compares bytes.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every key path with its value type, so "every key present" can be checked.
void KeyPaths(const Value& v, const std::string& at, std::set<std::string>* out) {
  // Only dictionary entries are recorded; an array just adds its index to the path. The
  // displayName of the first item in the first list appears as "/0/0/displayName:" followed by its
  // type number.
  if (const plist::Dict* d = v.dict()) {
    for (const auto& [key, child] : *d) {
      out->insert(at + "/" + key + ":" + std::to_string(static_cast<int>(child.type())));
      KeyPaths(child, at + "/" + key, out);
    }
  } else if (const plist::Array* a = v.array()) {
    for (size_t i = 0; i < a->size(); ++i) KeyPaths((*a)[i], at + "/" + std::to_string(i), out);
  }
}

TEST(LayoutFileTest, FilesWeWroteRoundTripByteForByte) {
  std::string bytes = ReadBytes(Fixture("examples/demo.plist"));
  auto layout = LoadBackup(Fixture("examples/demo.plist"));
  ASSERT_TRUE(layout) << layout.error().text();
  EXPECT_EQ(EncodeLayout(*layout), bytes);
}

TEST(LayoutFileTest, FilesFromElsewhereOpenWithEveryKeyKept) {
  auto demo = LoadBackup(Fixture("examples/demo.plist"));
  ASSERT_TRUE(demo);
  for (const char* name : {"tests/fixtures/binary.plist", "tests/fixtures/indented.plist",
                           "tests/fixtures/text-form.plist"}) {
    auto layout = LoadBackup(Fixture(name));
    ASSERT_TRUE(layout) << name << ": " << layout.error().text();
    // These files are not in the compact form that EncodeLayout writes, so their bytes cannot be
    // compared; the decoded values are compared instead.
    auto again = DecodeLayout(EncodeLayout(*layout));
    ASSERT_TRUE(again) << name;
    EXPECT_TRUE(SameLayout(*layout, *again)) << name;
    std::set<std::string> before, after;
    KeyPaths(Value(*layout), "", &before);
    KeyPaths(Value(*again), "", &after);
    EXPECT_EQ(before, after) << name;
    if (std::string(name) != "tests/fixtures/text-form.plist") {
      // The binary and indented files hold the demo's first lists.
      Layout prefix(demo->begin(), demo->begin() + static_cast<long>(layout->size()));
      EXPECT_TRUE(SameLayout(prefix, *layout)) << name;
    }
  }
}

TEST(LayoutFileTest, BadFilesGiveTheirSentence) {
  const std::string kDamaged =
      "That layout file is damaged or is not a Home Screen layout, so it could not be opened.";
  struct Case {
    const char* label;
    std::string path;
    std::string sentence;
  };
  // /dev/null is a device and not a regular file, so it gets the "could not be opened" sentence.
  // The "empty" sentence needs a readable root array that holds no lists.
  const Case cases[] = {
      {"missing", Fixture("tests/fixtures/no-such-file.plist"),
       "That layout could not be opened. It may have been moved or deleted."},
      {"a folder", Fixture("tests/fixtures"), "That layout could not be opened. It may have been moved or deleted."},
      {"root is a dictionary", Fixture("tests/fixtures/root-dict.plist"), kDamaged},
      {"damaged bytes", Fixture("tests/fixtures/damaged.plist"), kDamaged},
      {"empty file", "/dev/null", "That layout could not be opened. It may have been moved or deleted."},
      {"empty array", Fixture("tests/fixtures/empty-array.plist"),
       "That layout file is empty, so there is nothing to open."},
  };
  for (const Case& c : cases) {
    auto layout = LoadBackup(c.path);
    ASSERT_FALSE(layout) << c.label;
    EXPECT_EQ(layout.error().text(), c.sentence) << c.label;
    ASSERT_NE(layout.error().cause(), nullptr) << c.label;
    // The sentence reaches the user unchanged, whatever its cause says.
    EXPECT_EQ(server::Friendly(layout.error()), c.sentence) << c.label;
  }
}

// A FIFO named like a layout (given as -fixture, or left among backups)
// must be refused at once, not wait in open() for a writer that never comes.
TEST(LayoutFileTest, AFIFOIsRefusedWithoutWaiting) {
  store::testing::TempFolder dir;
  const std::string fifo = dir / "x.plist";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Stays unset until LoadBackup returns, so the first assertion on it tells a finished call from
  // a hanging one; has_value() then looks at the Result inside.
  std::optional<Result<Layout>> layout;
  EXPECT_TRUE(store::testing::FinishesInTime([&] { layout = LoadBackup(fifo); }, fifo));
  ASSERT_TRUE(layout);
  ASSERT_FALSE(layout->has_value());
  EXPECT_EQ(layout->error().text(), "That layout could not be opened. It may have been moved or deleted.");
}

// Zero bytes are no property list at all, so they count as damaged and not as an empty layout.
TEST(LayoutFileTest, EmptyBytesAreDamaged) {
  auto layout = DecodeLayout("");
  ASSERT_FALSE(layout);
  EXPECT_EQ(layout.error().text(),
            "That layout file is damaged or is not a Home Screen layout, so it could not be opened.");
}

}  // namespace
}  // namespace corvane::model
