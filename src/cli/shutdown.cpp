#include "cli/shutdown.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <thread>

namespace corvane::cli {

void ExitAfterGrace(std::chrono::milliseconds grace, std::string leftover) {
  std::thread([grace, leftover = std::move(leftover)] {
    std::this_thread::sleep_for(grace);
    if (!leftover.empty()) ::unlink(leftover.c_str());
    std::cout.flush();
    std::fflush(nullptr);
    // Not exit(): destructors would wait for the very requests that are
    // being given up.
    ::_exit(0);
  }).detach();
}

}  // namespace corvane::cli
