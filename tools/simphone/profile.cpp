// Reading a profile folder: phone.json (at the edge, into typed values)
// and layout.plist.
#include <nlohmann/json.hpp>

#include <filesystem>

#include "simphone/layout_file.h"
#include "simphone/phone.h"

namespace corvane::simphone {

namespace {

using nlohmann::json;

// A text field of a JSON object: empty when absent; numbers in decimal
// (store ids are sometimes written as numbers).
Result<std::string> TextField(const json& object, const char* key, const std::string& where) {
  // A JSON null counts as absent. Booleans, fractions, arrays and objects fall through to the
  // error, which names the place and the key, as in phone.json: "name" must be text.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::string();
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  if (it->is_number_unsigned()) return std::to_string(it->get<uint64_t>());
  return Error(where + ": \"" + key + "\" must be text");
}

// No field is required here: a missing one, the bundle included, becomes an empty string. The
// first field of the wrong kind ends the parse with its error.
Result<PhoneApp> ParseApp(const json& object, const std::string& where) {
  if (!object.is_object()) return Error(where + " must be an object");
  PhoneApp app;
  app.bundle = TRY(TextField(object, "bundle", where));
  app.name = TRY(TextField(object, "name", where));
  app.bundle_name = TRY(TextField(object, "bundle_name", where));
  app.type = TRY(TextField(object, "type", where));
  app.store_id = TRY(TextField(object, "store_id", where));
  app.version = TRY(TextField(object, "version", where));
  app.genre = TRY(TextField(object, "genre", where));
  auto icon = object.find("icon");
  // Without an "icon" key has_icon keeps its default. Unlike the text fields, a null here is an
  // error, because it is not a boolean.
  if (icon != object.end()) {
    if (!icon->is_boolean()) return Error(where + ": \"icon\" must be true or false");
    app.has_icon = icon->get<bool>();
  }
  return app;
}

Result<Plist> MetricValue(const json& value, const std::string& key) {
  // The unsigned test has to come first, since is_number_integer is also true for unsigned values.
  // This way a number above the int64_t range keeps its value, and the next line gets the negative
  // ones.
  if (value.is_number_unsigned()) return Plist(plist_new_uint(value.get<uint64_t>()));
  if (value.is_number_integer()) return Int(value.get<int64_t>());
  if (value.is_number_float()) return Real(value.get<double>());
  if (value.is_string()) return Str(value.get<std::string>());
  return Error("phone.json: metric \"" + key + "\" must be a number or text");
}

// Fields are written to `phone` as they are read, so an error leaves it half filled. LoadPhone
// then returns the error instead of the phone.
Result<void> ParsePhoneJSON(std::string_view text, Phone* phone) {
  // Parsed without exceptions: a malformed file is a discarded value.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Error("phone.json is not a JSON object");
  const std::string where = "phone.json";
  // An empty text counts as not given, so the value already in `phone` stays.
  if (std::string v = TRY(TextField(doc, "name", where)); !v.empty()) phone->name = v;
  if (std::string v = TRY(TextField(doc, "ios", where)); !v.empty()) phone->ios = v;
  if (std::string v = TRY(TextField(doc, "model", where)); !v.empty()) phone->model = v;
  if (std::string v = TRY(TextField(doc, "udid", where)); !v.empty()) phone->udid = v;
  if (auto it = doc.find("metrics"); it != doc.end()) {
    if (!it->is_object()) return Error("phone.json: \"metrics\" must be an object");
    // The given metrics replace the whole dictionary and are not merged into the made-up phone's.
    // A grid key left out here is filled in by GridCells.
    phone->metrics = NewDict();
    for (auto& [key, value] : it->items()) Set(phone->metrics.get(), key, TRY(MetricValue(value, key)));
  }
  if (auto it = doc.find("apps"); it != doc.end()) {
    if (!it->is_array()) return Error("phone.json: \"apps\" must be an array");
    for (size_t i = 0; i < it->size(); ++i) {
      std::string app_where = "phone.json: app ";
      // Apps are counted from 1 in messages: a bad first entry reads "phone.json: app 1 must be an
      // object".
      app_where.append(std::to_string(i + 1));
      phone->apps.push_back(TRY(ParseApp((*it)[i], app_where)));
    }
  }
  return {};
}

// The cells of a page by the profile's metrics; a grid the metrics do not
// give as numbers is the made-up phone's 4 × 6.
int GridCells(plist_t metrics) {
  auto number = [&](const char* key, int fallback) {
    std::optional<double> n = Number(Get(metrics, key));
    // Fractions are cut off, so 4.9 columns count as 4.
    return n ? static_cast<int>(*n) : fallback;
  };
  int cells = number("homeScreenIconColumns", 4) * number("homeScreenIconRows", 6);
  // With 5 columns and no row count the page has 5 × 6 = 30 cells. A zero or negative product, as
  // from 0 columns, gives 24, so the layout gets a positive page size.
  return cells > 0 ? cells : 24;
}

}  // namespace

// `generate` matters only when the folder has no phone.json. A layout.plist is read in both cases
// and wins over the layout made before it.
Result<Phone> LoadPhone(const std::string& dir, int generate) {
  namespace fs = std::filesystem;
  // The error_code overloads report failure without throwing, so a path that cannot be examined is
  // treated as not there.
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return Error("profile folder not found: " + dir);
  std::string json_path = (fs::path(dir) / "phone.json").string();
  Phone phone;
  if (fs::exists(json_path, ec)) {
    // What phone.json leaves out stays as on the made-up phone.
    phone = GeneratePhone(0);
    TRY(ParsePhoneJSON(TRY(ReadWholeFile(json_path)), &phone));
    // This must follow the parse, since it uses both the apps and the metrics read from
    // phone.json.
    phone.layout = LayoutFromApps(phone.apps, GridCells(phone.metrics.get()));
  } else {
    phone = GeneratePhone(generate);
  }
  std::string layout_path = (fs::path(dir) / "layout.plist").string();
  if (fs::exists(layout_path, ec)) phone.layout = TRY(ReadLayoutFile(layout_path));
  // Set last because both branches assign a whole Phone, which would overwrite it.
  phone.dir = dir;
  return phone;
}

}  // namespace corvane::simphone
