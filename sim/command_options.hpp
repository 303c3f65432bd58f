#pragma once
// The options of the simulator's commands, in one form for all of them:
// "--name", then its value as the next word or after '=' ("--name=value"), or
// a flag that takes no value. Each command names its options in one table.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/expected.hpp"

namespace sim {

// What an option makes of its value: nothing to say, or the error.
using OptionError = std::optional<std::string>;

struct CommandOption {
  std::string name;  // as it is typed: "--out", or a short alias such as "-o"
  bool takesValue;
  std::function<OptionError(const std::string& value)> apply;  // a flag's value is empty
};

// A flag's entry: `set` runs when the flag is given.
CommandOption Flag(std::string name, std::function<void()> set);

// Applies the words' options in their order. Errors: "unknown option WORD"
// (a word that is no option's name, a stray argument too), "NAME needs a
// value", "NAME takes no value", or the first error of an option's own.
expected<void, std::string> ApplyCommandOptions(const std::vector<std::string>& words,
                                                     const std::vector<CommandOption>& options);

}  // namespace sim
