// The three ways to show a run of groups: a report for a person, one JSON
// object per group, RDS Spy hex lines.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "charset.h"
#include "input.h"

namespace rdsdecode {

// "PS group 1", "RT group 15", "group 7 (line 9)"
std::string PlaceName(const Place& place);

// One line per block that fails its checkword or is missing, and per group
// of an image that is not the type or segment its place expects.
std::vector<std::string> Faults(const std::vector<Group>& groups);

// Everything a receiver would show, then the check of every block and the
// fault lines. `name` is the file name shown in the first line.
void WriteReport(std::ostream& out, std::string_view name, const Input& input, Charset charset);

// Newline-delimited JSON, one object per group, with the field names common
// RDS decoders use.
void WriteJson(std::ostream& out, const Input& input, Charset charset);

// "1A2F 0428 E0CD 5241" per group, "----" for a block that failed or is missing.
void WriteHex(std::ostream& out, const Input& input);

}  // namespace rdsdecode
