/*
 * Joins an error's text with those of its causes, outermost first.
 */
#include "base/error.h"

namespace corvane {

std::string Error::chain_text() const {
  std::string out = text_;
  for (const Error* e = cause(); e != nullptr; e = e->cause()) {
    out += " | ";
    out += e->text();
  }
  return out;
}

}  // namespace corvane
