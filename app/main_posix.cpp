#include <string>
#include <vector>

#include "cli/frontend.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return programmer::RunFrontEnd(args, programmer::RealPlatform());
}
