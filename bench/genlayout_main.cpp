// corvane-genlayout [OUT]: writes the large benchmark layout as a layout
// file to OUT, or to standard output when OUT is absent or "-".
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "large_layout.h"

namespace {

bool WriteAll(std::FILE* f, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

int Fail(const char* what, const char* path) {
  std::fprintf(stderr, "corvane-genlayout: %s %s: %s\n", what, path, std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: corvane-genlayout [OUT]\n");
    return 2;
  }
  std::string bytes = corvane::bench::LargeLayoutBytes();
  if (argc < 2 || std::strcmp(argv[1], "-") == 0) {
    bool ok = WriteAll(stdout, bytes) && std::fflush(stdout) == 0;
    return ok ? 0 : Fail("write", "<stdout>");
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) return Fail("open", argv[1]);
  bool ok = WriteAll(f, bytes);
  // fclose flushes, so its failure is a write failure too.
  if (std::fclose(f) != 0) ok = false;
  return ok ? 0 : Fail("write", argv[1]);
}
