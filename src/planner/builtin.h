// The built-in planner: no network and no model. It reads the request's
// words, recognises the kinds of app it knows (the App Store's genres and
// their everyday names: "games", "money", "photos", ...), and makes one
// folder per kind named, in the order the user named them, after the
// words the user used. An app goes to the first kind that takes its genre;
// apps of unknown or unnamed genres stay loose. A kind whose name is
// already the label of a folder on the pages adds its apps to that folder
// instead of making a second one.
//
// Deterministic: the same request always gives the same plan.
// Thread-safe: no shared state.
#pragma once

#include <string>
#include <vector>

#include "planner/plan.h"

namespace corvane::planner {

Outcome PlanBuiltin(const Request& request);

// The sentence that lists the words the built-in planner understands.
std::string BuiltinWords();

// Requests the built-in planner carries out, for the editor to offer.
std::vector<std::string> BuiltinExamples();

}  // namespace corvane::planner
