// corvane-simphone: placeholder entry until the simulated phone lands.
#include <cstdio>

int main() {
  std::fputs("corvane-simphone: the simulated iPhone is not built yet.\n", stderr);
  return 2;
}
