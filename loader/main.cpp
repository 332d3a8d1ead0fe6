#include <cstdio>
#include <span>

#include "groups.h"
#include "run.h"

int main(int argc, char** argv) {
  const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vornik::run(args, vornik::system_clock(), stdout, stderr);
}
