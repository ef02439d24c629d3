/*
 * Holds one factory pointer that RegisterWindow overwrites and MakeWindow calls, giving null while
 * it is unset, and reads two environment settings.
 */
#include "shell/shell.h"

#include <cstdlib>

namespace corvane::shell {

namespace {

// Set up on first use, so registering works even during another file's static initialisation.
WindowFactory& Registered() {
  static WindowFactory factory = nullptr;
  return factory;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

void RegisterWindow(WindowFactory factory) { Registered() = factory; }

std::unique_ptr<Window> MakeWindow() {
  WindowFactory factory = Registered();
  return factory != nullptr ? factory() : nullptr;
}

bool InspectableFromEnvironment() { return !Environment("CORVANE_DEBUG").empty(); }

std::string ControlPath() { return Environment("CORVANE_TEST_CONTROL"); }

}  // namespace corvane::shell
