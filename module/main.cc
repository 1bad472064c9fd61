// quorvane: the headless module. Everything happens in the core library.
#include <cstdio>
#include <string>
#include <vector>

#include "module/module.h"
#include "platform/secret.h"

int main(int argc, char** argv) {
  // The cardholder's code may reach this process: no core dump may hold it,
  // and no other process of the user may read it from our memory.
  std::string err;
  if (!plat::interdireVidageMemoire(&err)) std::fprintf(stderr, "quorvane : %s\n", err.c_str());
  // Nor from the command line, which every local user can read: the request
  // is copied, then its bytes are wiped, before anything waits.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  plat::effacerArguments(argc, argv);
  return qv::ExecuterModule(arguments);
}
