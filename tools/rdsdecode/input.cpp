#include "input.h"

#include <array>
#include <cstdint>

namespace rdsdecode {
namespace {

constexpr char kCtrlZ = '\x1a';

// Text files are read as the loader reads them: a Ctrl-Z ends the file.
std::string_view TextPart(std::string_view content) {
  return content.substr(0, content.find(kCtrlZ));
}

bool IsTextByte(unsigned char c) {
  return (c >= 0x20 && c < 0x7f) || c == '\t' || c == '\n' || c == '\r' ||
         c == static_cast<unsigned char>(kCtrlZ);
}

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

std::optional<std::uint16_t> HexWord(std::string_view token) {
  if (token.size() != 4) return std::nullopt;
  std::uint16_t value = 0;
  for (char c : token) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = static_cast<std::uint16_t>(value * 16 + digit);
  }
  return value;
}

bool IgnoredLine(std::string_view line) {
  return line.empty() || line.front() == '<' || line.front() == '%';
}

// One group line: four words of four hex digits or "----", then nothing or an
// "@date time" stamp.
std::optional<Group> HexLineGroup(std::string_view line, std::string& why) {
  Group group;
  std::size_t pos = 0;
  for (int b = 0; b < 4; ++b) {
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string_view::npos) {
      why = "expected four words of four hex digits, found " + std::to_string(b);
      return std::nullopt;
    }
    const auto end = std::min(line.find_first_of(" \t", pos), line.size());
    const std::string_view token = line.substr(pos, end - pos);
    pos = end;
    Block& block = group.blocks[b];
    block.expected = b == 0 ? Offset::kA : b == 1 ? Offset::kB : b == 2 ? Offset::kC : Offset::kD;
    if (token == "----") {
      block.state = BlockState::kMissing;
      continue;
    }
    const std::optional<std::uint16_t> word = HexWord(token);
    if (!word) {
      why = "block " + std::to_string(b + 1) + " is not four hex digits or \"----\"";
      return std::nullopt;
    }
    block.word = *word;
    block.state = BlockState::kGood;
  }
  const std::string_view rest = Trim(line.substr(pos));
  if (!rest.empty() && rest.front() != '@') {
    why = "unexpected text after the four blocks";
    return std::nullopt;
  }
  if (group.blocks[1].good() && TypeOf(group.blocks[1].word).version_b) {
    group.blocks[2].expected = Offset::kCPrime;
  }
  return group;
}

Input ReadHex(std::string_view content) {
  Input input;
  input.kind = InputKind::kHex;
  const std::string_view text = TextPart(content);
  int line_number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto end = std::min(text.find('\n', pos), text.size());
    const std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++line_number;
    if (IgnoredLine(line)) continue;
    std::string why;
    std::optional<Group> group = HexLineGroup(line, why);
    if (!group) {
      input.error = "line " + std::to_string(line_number) + ": " + why;
      input.groups.clear();
      return input;
    }
    group->place = {Place::Kind::kStream, static_cast<int>(input.groups.size()), line_number};
    input.groups.push_back(*group);
  }
  if (input.groups.empty()) input.error = "no group lines";
  return input;
}

Input ReadBits(std::string_view content) {
  Input input;
  input.kind = InputKind::kBits;
  std::vector<unsigned char> bits;
  bits.reserve(kImageBits);
  for (char c : TextPart(content)) {
    if (bits.size() == kImageBits) break;
    if (c == '0' || c == '1') bits.push_back(c == '1');
  }
  input.bits_counted = bits.size();
  if (bits.empty()) {
    input.error = "no \"0\" or \"1\" characters: not a bit file";
    return input;
  }
  // As on the loader's direct-load path, bits the file does not give are 0.
  bits.resize(kImageBits, 0);
  input.groups = ImageGroups(bits);
  return input;
}

Input ReadEeprom(std::string_view content) {
  Input input;
  input.kind = InputKind::kEeprom;
  if (content.size() != kEepromBytes) {
    input.error = "not an encoder memory image: " + std::to_string(content.size()) +
                  " bytes, expected " + std::to_string(kEepromBytes);
    return input;
  }
  std::vector<unsigned char> bits;
  bits.reserve(kImageBits);
  // Bit 7 of each byte is the first bit of the eight it holds.
  const auto take = [&](std::size_t start, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const auto byte = static_cast<unsigned char>(content[start + i / 8]);
      bits.push_back((byte >> (7 - i % 8)) & 1u);
    }
  };
  take(kEepromPsStart, kPsGroups * 104);
  take(kEepromRtStart, kRtGroups * 104);
  input.groups = ImageGroups(bits);
  return input;
}

}  // namespace

std::string_view InputKindName(InputKind kind) {
  switch (kind) {
    case InputKind::kBits:
      return "bit file";
    case InputKind::kEeprom:
      return "encoder memory image";
    case InputKind::kHex:
      return "hex group lines";
  }
  return "?";
}

std::optional<InputKind> InputKindFromName(std::string_view name) {
  if (name == "bits") return InputKind::kBits;
  if (name == "eeprom") return InputKind::kEeprom;
  if (name == "hex") return InputKind::kHex;
  return std::nullopt;
}

InputKind DetectInput(std::string_view content) {
  if (content.size() == kEepromBytes) {
    for (char c : content) {
      if (!IsTextByte(static_cast<unsigned char>(c))) return InputKind::kEeprom;
    }
  }
  const std::string_view text = TextPart(content);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto end = std::min(text.find('\n', pos), text.size());
    const std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (IgnoredLine(line)) continue;
    std::string why;
    return HexLineGroup(line, why) ? InputKind::kHex : InputKind::kBits;
  }
  return InputKind::kBits;
}

Input ReadInput(std::string_view content, InputKind kind) {
  switch (kind) {
    case InputKind::kBits:
      return ReadBits(content);
    case InputKind::kEeprom:
      return ReadEeprom(content);
    case InputKind::kHex:
      return ReadHex(content);
  }
  return {};
}

std::vector<Group> ImageGroups(const std::vector<unsigned char>& bits) {
  std::vector<Group> groups;
  for (std::size_t g = 0; g < kPsGroups + kRtGroups && (g + 1) * 104 <= bits.size(); ++g) {
    std::array<std::uint32_t, 4> blocks{};
    for (int b = 0; b < 4; ++b) {
      for (int i = 0; i < 26; ++i) blocks[b] = (blocks[b] << 1) | (bits[g * 104 + b * 26 + i] & 1u);
    }
    const Place place = g < kPsGroups ? Place{Place::Kind::kPs, static_cast<int>(g), 0}
                                      : Place{Place::Kind::kRt, static_cast<int>(g - kPsGroups), 0};
    groups.push_back(CheckGroup(blocks, place));
  }
  return groups;
}

}  // namespace rdsdecode
