#pragma once
// A small model of how udev applies a rules file to one device event, enough
// to check the shipped rule's effect on given devices where no udev runs.
// It knows the keys that rules for serial ports use; a key it does not know
// is an error, so that a rule never passes by being ignored.
//
// Matching follows udev: "==" and "!=" take shell glob patterns with "|"
// between alternatives; the keys that look at the device's parents (ATTRS,
// SUBSYSTEMS, KERNELS, DRIVERS) must all match on one and the same device,
// the event's own or one of its parents.

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace programmer::testing::udev {

struct Key {
  std::string name;  // ATTRS, GROUP, ...
  std::string attr;  // what stands in braces, if anything
  std::string op;    // == != = += -= :=
  std::string value;
};

struct Rule {
  int line = 0;
  std::vector<Key> keys;
};

// One device as sysfs shows it, with its parent above it.
struct Device {
  std::string kernel;     // 1-2, 1-2:1.0, ttyACM0
  std::string subsystem;  // usb, tty, hidraw
  std::string driver;
  std::map<std::string, std::string> attrs;  // sysfs attributes
  std::map<std::string, std::string> props;  // the kernel's properties: DEVTYPE, ...
  const Device* parent = nullptr;
};

// What the rules did to one device: GROUP, MODE, OWNER and the like in
// `assigned`, the tags, and the properties set with ENV{...}.
struct Outcome {
  std::map<std::string, std::string> assigned;
  std::set<std::string> tags;
  std::map<std::string, std::string> env;
  bool operator==(const Outcome&) const = default;
};

// Rules in file order; a syntax error gives an error text instead.
struct Parsed {
  std::vector<Rule> rules;
  std::string error;
};

inline Parsed ParseRules(std::string_view text) {
  Parsed out;
  int lineNo = 0;
  std::string logical;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string line(text.substr(start, end - start));
    start = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\\') {  // continued on the next line
      logical += line.substr(0, line.size() - 1);
      continue;
    }
    logical += line;
    std::string rule = std::move(logical);
    logical.clear();
    const std::size_t first = rule.find_first_not_of(" \t");
    if (first == std::string::npos || rule[first] == '#') continue;

    Rule parsed{.line = lineNo, .keys = {}};
    std::size_t i = first;
    auto fail = [&](const std::string& why) {
      out.error = "line " + std::to_string(lineNo) + ": " + why;
      return out;
    };
    while (true) {
      while (i < rule.size() && (rule[i] == ' ' || rule[i] == '\t' || rule[i] == ',')) ++i;
      if (i >= rule.size()) break;
      Key key;
      while (i < rule.size() && (std::isupper(static_cast<unsigned char>(rule[i])) || rule[i] == '_')) key.name += rule[i++];
      if (key.name.empty()) return fail("a key was expected at \"" + rule.substr(i) + "\"");
      if (i < rule.size() && rule[i] == '{') {
        const std::size_t close = rule.find('}', i);
        if (close == std::string::npos) return fail("unclosed {");
        key.attr = rule.substr(i + 1, close - i - 1);
        i = close + 1;
      }
      for (const char* op : {"==", "!=", "+=", "-=", ":=", "="}) {
        if (rule.compare(i, std::string_view(op).size(), op) == 0) {
          key.op = op;
          i += key.op.size();
          break;
        }
      }
      if (key.op.empty()) return fail("no operator after " + key.name);
      if (i >= rule.size() || rule[i] != '"') return fail("the value of " + key.name + " is not quoted");
      ++i;
      while (i < rule.size() && rule[i] != '"') {
        if (rule[i] == '\\' && i + 1 < rule.size()) ++i;
        key.value += rule[i++];
      }
      if (i >= rule.size()) return fail("unclosed quote in the value of " + key.name);
      ++i;
      parsed.keys.push_back(std::move(key));
    }
    out.rules.push_back(std::move(parsed));
  }
  return out;
}

inline bool GlobMatches(const std::string& patterns, const std::string& value) {
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = patterns.find('|', start);
    const std::string one = patterns.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (fnmatch(one.c_str(), value.c_str(), 0) == 0) return true;
    if (bar == std::string::npos) return false;
    start = bar + 1;
  }
}

// The value a matching key compares with on `device`, or nothing where the
// device has no such value (an absent attribute matches no "==").
inline std::optional<std::string> ValueOf(const Key& key, const Device& device, const std::string& action,
                                          const Outcome& sofar) {
  auto in = [](const std::map<std::string, std::string>& map, const std::string& name) -> std::optional<std::string> {
    const auto found = map.find(name);
    return found == map.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
  if (key.name == "ACTION") return action;
  if (key.name == "SUBSYSTEM" || key.name == "SUBSYSTEMS") return device.subsystem;
  if (key.name == "KERNEL" || key.name == "KERNELS") return device.kernel;
  if (key.name == "DRIVERS") return device.driver;
  if (key.name == "ATTR" || key.name == "ATTRS") return in(device.attrs, key.attr);
  if (key.name == "ENV") {
    if (auto set = in(sofar.env, key.attr)) return set;
    return in(device.props, key.attr);
  }
  return std::nullopt;
}

inline bool KeyMatches(const Key& key, const Device& device, const std::string& action, const Outcome& sofar) {
  const std::optional<std::string> value = ValueOf(key, device, action, sofar);
  if (!value) return key.op == "!=";
  const bool equal = GlobMatches(key.value, *value);
  return key.op == "==" ? equal : !equal;
}

inline bool IsMatch(const Key& key) { return key.op == "==" || key.op == "!="; }
inline bool LooksAtParents(const Key& key) {
  return key.name == "ATTRS" || key.name == "SUBSYSTEMS" || key.name == "KERNELS" || key.name == "DRIVERS";
}

// Applies the rules, in order, to one event of `device`. Sets `error` for a
// key the model does not know.
inline Outcome Apply(const std::vector<Rule>& rules, const Device& device, const std::string& action,
                     std::string& error) {
  static const std::set<std::string> kMatchKeys{"ACTION", "SUBSYSTEM", "SUBSYSTEMS", "KERNEL", "KERNELS",
                                                "DRIVERS", "ATTR",      "ATTRS",      "ENV"};
  static const std::set<std::string> kAssignKeys{"GROUP", "MODE", "OWNER", "TAG", "ENV", "RUN", "SYMLINK",
                                                 "NAME",  "GOTO", "LABEL"};
  Outcome outcome;
  std::string skipTo;  // a GOTO's label, until the rule that carries it
  for (const Rule& rule : rules) {
    for (const Key& key : rule.keys) {
      if (!(IsMatch(key) ? kMatchKeys : kAssignKeys).contains(key.name)) {
        error = "line " + std::to_string(rule.line) + ": " + key.name + key.op + " is not modelled by this test";
        return outcome;
      }
    }
    if (!skipTo.empty()) {
      const bool labelled = std::any_of(rule.keys.begin(), rule.keys.end(),
                                        [&](const Key& k) { return k.name == "LABEL" && k.value == skipTo; });
      if (!labelled) continue;
      skipTo.clear();
    }
    bool matches = true;
    for (const Key& key : rule.keys) {
      if (IsMatch(key) && !LooksAtParents(key)) matches = matches && KeyMatches(key, device, action, outcome);
    }
    // The parent keys must all hold on one device: this one or a parent.
    bool anyParentKey = false;
    for (const Key& key : rule.keys) anyParentKey = anyParentKey || (IsMatch(key) && LooksAtParents(key));
    if (matches && anyParentKey) {
      bool found = false;
      for (const Device* d = &device; d != nullptr && !found; d = d->parent) {
        found = true;
        for (const Key& key : rule.keys) {
          if (IsMatch(key) && LooksAtParents(key)) found = found && KeyMatches(key, *d, action, outcome);
        }
      }
      matches = found;
    }
    if (!matches) continue;
    for (const Key& key : rule.keys) {
      if (IsMatch(key) || key.name == "LABEL") continue;
      if (key.name == "GOTO") {
        skipTo = key.value;
      } else if (key.name == "TAG") {
        if (key.op == "=") outcome.tags.clear();
        if (key.op == "-=") {
          outcome.tags.erase(key.value);
        } else {
          outcome.tags.insert(key.value);
        }
      } else if (key.name == "ENV") {
        outcome.env[key.attr] = key.value;
      } else {
        outcome.assigned[key.name] = key.value;
      }
    }
  }
  return outcome;
}

}  // namespace programmer::testing::udev
