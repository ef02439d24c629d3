#include "cli/internal_words.h"

#include <filesystem>
#include <iostream>

#include "cli/complete.h"
#include "cli/manual.h"
#include "store/files.h"
#include "store/store.h"
#include "update/update.h"

namespace corvane::cli {

namespace {

// The backups' file names, newest first. A data folder that does not exist
// yet lists nothing rather than being made by a key press.
std::vector<std::string> BackupNames() {
  std::string root = store::Store::DefaultRoot();
  std::error_code ec;
  if (!std::filesystem::is_directory(store::JoinPath(root, "backups"), ec)) return {};
  std::vector<std::string> names;
  for (const store::Backup& backup : store::Store(root).ListBackups()) names.push_back(backup.file);
  return names;
}

}  // namespace

std::optional<int> RunInternalWord(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  if (args.front() == "__manpage") {
    std::cout << ManualPage(update::BuildVersion()) << std::flush;
    return 0;
  }
  if (args.front() == "__complete") {
    std::vector<std::string> words(args.begin() + 1, args.end());
    std::cout << CompletionText(Complete(words, BackupNames)) << std::flush;
    return 0;
  }
  return std::nullopt;
}

}  // namespace corvane::cli
