// Clearing what a killed Corvane left in the data folder.
//
// A crash between creating a temporary file and renaming it leaves a
// ".corvane-tmp-*" file beside its target (atomic_file.h), and a crash
// between a saved layout's name file and its layout leaves a ".name" file
// with no layout. RemoveLeftovers deletes those that are older than
// `min_age`, in the data folder itself, saved/, backups/, cache/ (the
// wallpaper), cache/icons/ and sent/ (sent_record.h):
// a younger one may belong to another Corvane writing at this moment.
// Only regular files directly in those folders are removed; no link
// below the root is followed, not even a folder that is a link, and a
// folder that is missing or unreadable is skipped. Returns how many files were removed.
//
// Safe to call from any thread; it touches no Store state.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace corvane::store {

int RemoveLeftovers(const std::string& root, std::time_t now,
                    std::chrono::seconds min_age = std::chrono::seconds(60));

}  // namespace corvane::store
