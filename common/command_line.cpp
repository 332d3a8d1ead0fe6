#include "common/command_line.h"

#include <getopt.h>

#include <utility>

namespace station {
namespace {

// getopt_long's value for the rule at `index`: above every character, so that a long name is
// never taken for a short letter.
constexpr int kFirstRuleId = 256;

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string LongName(const OptionRule& rule) { return "--" + std::string(rule.name); }

}  // namespace

OptionRule TextRule(std::string_view name, char letter, std::string expected,
                    std::optional<std::string>& target) {
  return {name, letter, std::move(expected), [&target](std::string_view value) {
            if (value.empty()) return false;
            target = std::string(value);
            return true;
          }};
}

OptionRule FlagRule(std::string_view name, char letter, bool& target, bool decides) {
  return {name, letter, "",
          [&target](std::string_view) {
            target = true;
            return true;
          },
          decides};
}

ReadArguments ReadOptions(std::span<const std::string> args, std::span<const OptionRule> rules,
                          Operands operands) {
  // The rules' names are views: getopt_long needs them ended by a NUL.
  std::vector<std::string> names;
  for (const OptionRule& rule : rules) names.emplace_back(rule.name);
  std::vector<option> long_options;
  // A leading '+' stops at the first argument that is no option, a ':' reports a missing value
  // apart from an unknown option.
  std::string letters = operands == Operands::kOptionsFirst ? "+:" : ":";
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const OptionRule& rule = rules[i];
    const bool takes_value = !rule.value.empty();
    long_options.push_back({names[i].c_str(), takes_value ? required_argument : no_argument,
                            nullptr, kFirstRuleId + static_cast<int>(i)});
    if (rule.letter != 0) {
      letters += rule.letter;
      if (takes_value) letters += ':';
    }
  }
  long_options.push_back({nullptr, 0, nullptr, 0});

  // getopt_long reorders its argument vector and keeps its place in globals: it gets a copy,
  // and starts afresh (optind 0) on every call.
  std::vector<std::string> words{"program"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  const auto rule_of = [&](int id) -> const OptionRule* {
    if (id >= kFirstRuleId && id - kFirstRuleId < static_cast<int>(rules.size())) {
      return &rules[static_cast<std::size_t>(id - kFirstRuleId)];
    }
    for (const OptionRule& rule : rules) {
      if (rule.letter != 0 && rule.letter == id) return &rule;
    }
    return nullptr;
  };

  ReadArguments read;
  ::optind = 0;
  ::opterr = 0;
  for (;;) {
    const int id = ::getopt_long(argc, argv.data(), letters.c_str(), long_options.data(), nullptr);
    if (id == -1) break;
    if (id == ':') {
      const OptionRule* rule = rule_of(::optopt);
      read.mistake = "option " + Quoted(rule ? LongName(*rule) : "?") + " needs a value";
      return read;
    }
    if (id == '?') {
      if (::optopt >= kFirstRuleId) {
        read.mistake = "option " + Quoted(LongName(*rule_of(::optopt))) + " takes no value";
      } else if (::optopt != 0) {
        read.mistake = "unknown option " + Quoted(std::string("-") + static_cast<char>(::optopt));
      } else {
        // An unknown long name, or one shortened to more than one: the word given.
        const std::string_view word = argv[static_cast<std::size_t>(::optind - 1)];
        read.mistake = "unknown option " + Quoted(word.substr(0, word.find('=')));
      }
      return read;
    }
    const OptionRule& rule = *rule_of(id);
    const std::string_view value = ::optarg ? ::optarg : "";
    if (!rule.apply(value)) {
      read.mistake = LongName(rule) + ": " + Quoted(value) + " is not " + rule.value;
      return read;
    }
    if (rule.decides) return read;
  }
  for (int i = ::optind; i < argc; ++i)
    read.operands.emplace_back(argv[static_cast<std::size_t>(i)]);
  return read;
}

std::string ErrorLine(std::string_view program, std::string_view what) {
  return std::string(program) + ": " + std::string(what) + "\n";
}

std::string UsageMistake(std::string_view program, std::string_view what) {
  return ErrorLine(program, what) + "Try '" + std::string(program) +
         " --help' for more information.\n";
}

}  // namespace station
