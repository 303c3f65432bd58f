/*
 * Walks a command's words from left to right, matching each option against the command's table and
 * running the entry's apply at once, so options before a faulty word have already taken effect.
 */
#include "sim/command_options.hpp"

#include <algorithm>
#include <utility>

namespace sim {

CommandOption Flag(std::string name, std::function<void()> set) {
  return {std::move(name), false, [set = std::move(set)](const std::string&) -> OptionError {
            set();
            return std::nullopt;
          }};
}

expected<void, std::string> ApplyCommandOptions(const std::vector<std::string>& words,
                                                     const std::vector<CommandOption>& options) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string name = words[i];
    std::optional<std::string> value;
    // A word is split only if it starts with "--", at its first '=': "--out=a=b" gives the value
    // "a=b", while "-o=x" is looked up whole.
    if (const std::size_t equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const auto option =
        std::find_if(options.begin(), options.end(), [&](const CommandOption& o) { return o.name == name; });
    if (option == options.end()) return unexpected("unknown option " + words[i]);
    if (!option->takesValue && value) return unexpected(name + " takes no value");
    if (option->takesValue && !value) {
      if (i + 1 >= words.size()) return unexpected(name + " needs a value");
      // The next word is the value even if it looks like an option.
      value = words[++i];
    }
    if (auto error = option->apply(value.value_or(""))) return unexpected(*error);
  }
  return {};
}

}  // namespace sim
