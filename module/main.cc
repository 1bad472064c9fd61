// quorvane: the headless module. Everything happens in the core library.
#include <string>
#include <vector>

#include "module/module.h"

int main(int argc, char** argv) {
  return qv::ExecuterModule(std::vector<std::string>(argv + 1, argv + argc));
}
