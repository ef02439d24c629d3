// Turning any error into the one sentence a user sees.
//
// Known causes anywhere in the chain (no phone, not paired, locked, the
// usbmux daemon unreachable, a broken connection) win over the sentence of
// the step that failed; then the device layer's own sentence; then a
// whole-sentence error text as it is; otherwise a general sentence.
#pragma once

#include <string>

#include "base/error.h"

namespace corvane::server {

std::string Friendly(const Error& error);
// An absent error words as empty text.
std::string Friendly(const Error* error);

}  // namespace corvane::server
