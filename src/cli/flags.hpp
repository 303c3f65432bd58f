#pragma once
// Boolean command-line options with the usual hyphen rules: "-name" or
// "--name", an attached "=value", options ending at the first argument without
// a leading hyphen, at "-" alone or at "--" (which is dropped), and the last
// value of a repeated option counting. "-h" and "-help" ask for the usage block.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace programmer {

struct BoolFlag {
  std::string name;
  std::string help;
  bool value = false;
};

// Parsing ended the run instead of giving the positional arguments.
struct FlagStop {
  int status;          // 0 after a help request, 2 after a bad option
  std::string output;  // for standard error: the message line (none for help), then the usage block
};

using FlagResult = expected<std::vector<std::string>, FlagStop>;

// Sets the flags named in args (the words after the program's name) and
// returns the positional arguments. program is the name the usage block shows.
FlagResult ParseFlags(std::span<BoolFlag> flags, std::span<const std::string> args, std::string_view program);

// "Usage of <program>:" and one entry per flag, in alphabetical order.
std::string FlagUsage(std::span<const BoolFlag> flags, std::string_view program);

}  // namespace programmer
