// Shell completion: what may follow the words typed so far, worked out from
// the command and flag tables (commands.h, flags.h) so the completion
// script stays a few lines that never change with them. The bash script
// (packaging/corvane.bash) runs `corvane __complete WORD...` and reads the
// answer that CompletionText writes.
//
// Pure functions; the backup names are asked for through a callback only
// when they are wanted.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace corvane::cli {

struct Completion {
  bool files = false;              // the shell's own file-name completion fits (a -fixture value)
  std::vector<std::string> words;  // the candidates, each starting with the word being typed
};

// `words` are the words after the program name as the shell split them, the
// last one being typed (possibly empty). Bash splits "-port=80" into
// "-port", "=", "80"; both that and "-port 80" are understood. Before the
// command word the candidates are the commands and every flag; after it,
// that command's flags and, for restore, the backups' file names from
// `backups` (newest first). A flag's value offers files for -fixture and
// nothing otherwise, as does anything after the command's argument.
Completion Complete(const std::vector<std::string>& words, const std::function<std::vector<std::string>()>& backups);

// The answer for the script: "files" alone, or "words" and then one
// candidate per line. Candidates holding a control character are left out:
// one line each is all the script can read.
std::string CompletionText(const Completion& completion);

}  // namespace corvane::cli
