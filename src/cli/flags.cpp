/*
 * Parses boolean command-line options in one left-to-right pass and hands back the words after
 * them. Values are written straight into the caller's flags, so those set before a bad option stay
 * set when parsing stops. A stop carries a code and a text: 2 with the message and usage for an
 * error, 0 with the usage alone for help.
 */
#include "cli/flags.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "core/text.hpp"

namespace programmer {
namespace {

std::optional<bool> ParseBool(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(kTrue.begin(), kTrue.end(), text) != kTrue.end()) return true;
  if (std::find(kFalse.begin(), kFalse.end(), text) != kFalse.end()) return false;
  return std::nullopt;
}

FlagStop Failure(const std::string& message, std::span<const BoolFlag> flags, std::string_view program) {
  return FlagStop{2, message + "\n" + FlagUsage(flags, program)};
}

}  // namespace

std::string FlagUsage(std::span<const BoolFlag> flags, std::string_view program) {
  std::vector<const BoolFlag*> sorted;
  for (const BoolFlag& flag : flags) sorted.push_back(&flag);
  std::sort(sorted.begin(), sorted.end(), [](const BoolFlag* a, const BoolFlag* b) { return a->name < b->name; });

  std::string usage = "Usage of " + std::string(program) + ":\n";
  for (const BoolFlag* flag : sorted) {
    // Two spaces, the hyphen and one letter make 4, so only one-letter names count as short.
    std::string entry = "  -" + flag->name;
    // Short entries keep their help on the same line.
    entry += entry.size() <= 4 ? "\t" : "\n    \t";
    usage += entry + flag->help + "\n";
  }
  return usage;
}

FlagResult ParseFlags(std::span<BoolFlag> flags, std::span<const std::string> args, std::string_view program) {
  std::size_t next = 0;
  for (; next < args.size(); ++next) {
    const std::string& arg = args[next];
    // A word without a leading '-', or a lone "-", ends the options and stays in the result,
    // unlike "--".
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t hyphens = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) {  // "--" ends the options and is dropped
        ++next;
        break;
      }
      hyphens = 2;
    }
    std::string_view name = std::string_view(arg).substr(hyphens);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return unexpected(Failure("bad flag syntax: " + arg, flags, program));
    }

    std::optional<std::string_view> value;
    // Only the first '=' splits: "-a=b=c" has the value "b=c", which ParseBool refuses.
    if (const auto equals = name.find('=', 1); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }

    const auto flag =
        std::find_if(flags.begin(), flags.end(), [name](const BoolFlag& candidate) { return candidate.name == name; });
    if (flag == flags.end()) {
      // Reached only when the caller defines no flag of that name, so its own "h" or "help" wins.
      if (name == "h" || name == "help") return unexpected(FlagStop{0, FlagUsage(flags, program)});
      return unexpected(Failure("flag provided but not defined: -" + std::string(name), flags, program));
    }
    // A bare flag never takes the next word: "-v false" sets v and leaves "false" as the first
    // remaining word.
    if (!value) {
      flag->value = true;
      continue;
    }
    const std::optional<bool> parsed = ParseBool(*value);
    if (!parsed) {
      return unexpected(Failure(
          "invalid boolean value " + Quote(*value) + " for -" + std::string(name) + ": parse error", flags, program));
    }
    flag->value = *parsed;
  }
  return std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
}

}  // namespace programmer
