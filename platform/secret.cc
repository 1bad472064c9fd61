// secret.cc - wiping the command line, turning core dumps off.
#include "platform/secret.h"

#include <sys/prctl.h>

#include <cerrno>
#include <cstring>

namespace plat {

void effacerArguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    // Through a volatile pointer, so the writes to memory that is never read
    // again are not optimised away.
    volatile char* p = argv[i];
    while (*p != '\0') *p++ = '\0';
  }
}

bool interdireVidageMemoire(std::string* err) {
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0) return true;
  if (err != nullptr) *err = std::string("prctl(PR_SET_DUMPABLE) : ") + std::strerror(errno);
  return false;
}

}  // namespace plat
