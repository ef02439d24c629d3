// A structural check of a binary property list that runs before libplist
// decodes it. libplist follows object references without sharing them, so a
// small file whose objects refer to one another many times expands into an
// enormous tree; it also trusts nesting depth. This walk measures both
// without building anything.
#pragma once

#include <string>
#include <string_view>

namespace corvane::plist {

// True when the object graph is well-formed, acyclic, no deeper than
// `max_depth` and expands to at most `max_nodes` nodes; otherwise false with
// the reason in *why.
bool BinaryWithinBounds(std::string_view bytes, int max_depth, size_t max_nodes,
                        std::string* why);

}  // namespace corvane::plist
