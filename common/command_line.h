// Reading a program's options from a table of rules, and the one form in which
// every program reports a mistake: "PROGRAM: what went wrong", and after a
// usage mistake "Try 'PROGRAM --help' for more information.".
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace station {

// The exit status of a usage mistake.
inline constexpr int kUsageStatus = 2;

// One allowed value of an option and what it stands for.
template <class T>
struct Choice {
  std::string_view name;
  T value;
};

// The allowed names as a message says them: "local or utc", "A, B or toggle".
template <class T>
std::string Alternatives(std::span<const Choice<T>> choices) {
  std::string text;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) text += i + 1 == choices.size() ? " or " : ", ";
    text += choices[i].name;
  }
  return text;
}

// The value that `name` stands for, nothing when it is not allowed.
template <class T>
std::optional<T> Chosen(std::span<const Choice<T>> choices, std::string_view name) {
  for (const Choice<T>& choice : choices) {
    if (choice.name == name) return choice.value;
  }
  return std::nullopt;
}

// One option of a command line.
struct OptionRule {
  std::string_view name;  // the long name, without "--"
  char letter = 0;        // the short name, 0 for none
  // What the value must be, as a message says it ("local or utc"); empty for
  // an option that takes no value.
  std::string value;
  // Takes the value (empty for an option without one); false when it is not
  // what `value` says.
  std::function<bool(std::string_view)> apply;
  // Reading stops here (the first --help or --version decides).
  bool decides = false;
};

// An option whose value is one of `choices`, kept in `target`.
template <class T>
OptionRule ChoiceRule(std::string_view name, char letter, std::span<const Choice<T>> choices,
                      T& target) {
  return {name, letter, Alternatives(choices), [choices, &target](std::string_view value) {
            const std::optional<T> chosen = Chosen(choices, value);
            if (chosen) target = *chosen;
            return chosen.has_value();
          }};
}

// An option whose value is any text but an empty one (a file name), kept in `target`;
// `expected` says what it is.
OptionRule TextRule(std::string_view name, char letter, std::string expected,
                    std::optional<std::string>& target);

// An option without a value that sets `target`.
OptionRule FlagRule(std::string_view name, char letter, bool& target, bool decides = false);

enum class Operands {
  kAnywhere,     // options may stand before, between or after the other arguments
  kOptionsFirst  // the first argument that is no option ends the options
};

struct ReadArguments {
  std::vector<std::string> operands;  // the arguments that are no options, in their order
  std::string mistake;                // the first usage mistake, empty for none
};

// Reads `args` (the arguments after the program name) by `rules`, as getopt_long does:
// long names may be shortened while they stay unique, "--name=value" or "--name value",
// short letters may be bundled, "--" ends the options. The first mistake ends the reading.
ReadArguments ReadOptions(std::span<const std::string> args, std::span<const OptionRule> rules,
                          Operands operands = Operands::kAnywhere);

// "PROGRAM: what\n".
std::string ErrorLine(std::string_view program, std::string_view what);

// "PROGRAM: what\nTry 'PROGRAM --help' for more information.\n".
std::string UsageMistake(std::string_view program, std::string_view what);

}  // namespace station
