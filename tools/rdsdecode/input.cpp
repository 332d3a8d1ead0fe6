#include "input.h"

#include <array>
#include <cstdint>

namespace rdsdecode {
namespace {

constexpr char kCtrlZ = '\x1a';
constexpr std::size_t kDetectBytes = 4096;    // enough to tell a bit file from the others
constexpr std::size_t kMaxLineBytes = 65536;  // no hex group line is near this long

// Text files are read as the loader reads them: a Ctrl-Z ends the file.
std::string_view TextPart(std::string_view content) {
  // When no Ctrl-Z is found, find gives npos and substr keeps the whole content.
  return content.substr(0, content.find(kCtrlZ));
}

// Ctrl-Z counts as text, so a text file that ends with one is not pushed towards binary by it.
bool IsTextByte(unsigned char c) {
  return (c >= 0x20 && c < 0x7f) || c == '\t' || c == '\n' || c == '\r' ||
         c == static_cast<unsigned char>(kCtrlZ);
}

std::size_t OtherBytes(std::string_view content) {
  std::size_t other = 0;
  for (char c : content) other += !IsTextByte(static_cast<unsigned char>(c));
  return other;
}

// Bytes that carry bits rather than text; a few bytes of UTF-8 in a comment
// or a header line do not make a text file binary.
bool IsMostlyBinary(std::size_t other, std::size_t size) { return other > 0 && other * 16 >= size; }

// The carriage return is among the characters removed, so lines ending in CR LF read like those
// ending in LF.
std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Expects a trimmed line: a blank in front of the "<" or "%" would hide it.
bool IgnoredLine(std::string_view line) {
  return line.empty() || line.front() == '<' || line.front() == '%';
}

// The first line of `text` that is not ignored, trimmed, once it has its
// newline (or reaches the end of `text`, when that is the end of the input).
std::optional<std::string_view> FirstLine(std::string_view text, bool text_ends) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto newline = text.find('\n', pos);
    // More of this line may still come in the next chunk, and judging half a line could settle on
    // the wrong kind.
    if (newline == std::string_view::npos && !text_ends) return std::nullopt;
    const auto end = std::min(newline, text.size());
    const std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (!IgnoredLine(line)) return line;
  }
  return std::nullopt;
}

std::string NotAnImage(std::uint64_t bytes) {
  return "not an encoder memory image: " + std::to_string(bytes) + " bytes, expected " +
         std::to_string(kEepromBytes);
}

// Bit 7 of a byte is the first of the eight bits it carries.
void PushByte(BitSync& sync, unsigned char byte) {
  for (int i = 7; i >= 0; --i) sync.Push((byte >> i) & 1u);
}

// Splits at blanks, up to `max` tokens; returns how many.
template <std::size_t N>
std::size_t Tokens(std::string_view line, std::array<std::string_view, N>& tokens,
                   std::string_view& rest_after) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (count < N) {
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string_view::npos) break;
    const auto end = std::min(line.find_first_of(" \t", pos), line.size());
    tokens[count++] = line.substr(pos, end - pos);
    pos = end;
  }
  // pos is npos when nothing but blanks was left, which makes the rest empty. Text remains here
  // when all N tokens were filled before the line ended.
  rest_after = pos < line.size() ? Trim(line.substr(pos)) : std::string_view{};
  return count;
}

bool Digits(std::string_view s, std::size_t from, std::size_t count) {
  if (s.size() < from + count) return false;
  for (std::size_t i = from; i < from + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// yyyy-mm-dd or yyyy/mm/dd
bool IsDate(std::string_view s) {
  // Checks the shape, not the calendar: month 99 passes. Both separators must be the same.
  return s.size() == 10 && Digits(s, 0, 4) && (s[4] == '-' || s[4] == '/') && s[7] == s[4] &&
         Digits(s, 5, 2) && Digits(s, 8, 2);
}

// hh:mm:ss, a fraction, then Z, +hh, +hhmm or +hh:mm (or -)
bool IsTime(std::string_view s) {
  if (!(s.size() >= 8 && Digits(s, 0, 2) && s[2] == ':' && Digits(s, 3, 2) && s[5] == ':' &&
        Digits(s, 6, 2))) {
    return false;
  }
  std::size_t i = 8;
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
    ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // A point or comma needs at least one digit after it, so "12:34:56." is refused while
    // "12:34:56.7+0100" passes.
    if (i == start) return false;
  }
  if (i == s.size()) return true;
  if (s[i] == 'Z') return i + 1 == s.size();
  if (s[i] != '+' && s[i] != '-') return false;
  const std::string_view zone = s.substr(i + 1);
  return (zone.size() == 2 && Digits(zone, 0, 2)) || (zone.size() == 4 && Digits(zone, 0, 4)) ||
         (zone.size() == 5 && Digits(zone, 0, 2) && zone[2] == ':' && Digits(zone, 3, 2));
}

std::string_view Unbracket(std::string_view s) {
  // Each end is stripped by itself, because a stamp split at its blank leaves "[2024-03-01" in one
  // token and "12:34:56]" in the next.
  if (!s.empty() && s.front() == '[') s.remove_prefix(1);
  if (!s.empty() && s.back() == ']') s.remove_suffix(1);
  return s;
}

// How many of the `count` tokens from `first` a time stamp takes (1 or 2),
// or 0 when they do not start with one.
std::size_t StampTokens(const std::string_view* tokens, std::size_t count) {
  if (count == 0) return 0;
  const std::string_view first = Unbracket(tokens[0]);
  const auto t = first.find('T');
  // A T at position 10 leaves exactly the ten characters of a date before it, so date and time
  // share one token.
  if (t == 10 && IsDate(first.substr(0, 10)) && IsTime(first.substr(11))) return 1;
  if (count >= 2 && IsDate(first) && IsTime(Unbracket(tokens[1]))) return 2;
  return 0;
}

// The stamp from the first token to the last, as written.
std::string_view StampText(std::string_view first, std::string_view last) {
  // Both views must be slices of the same line, first before last; the result then spans the
  // blanks between them too.
  const char* begin = first.data();
  const char* end = last.data() + last.size();
  std::string_view stamp(begin, static_cast<std::size_t>(end - begin));
  return Unbracket(stamp);
}

}  // namespace

std::optional<std::uint16_t> HexWord(std::string_view token) {
  // The length is fixed so that a shorter or longer number is not taken for a block; four digits
  // also keep the value within 16 bits.
  if (token.size() != 4) return std::nullopt;
  unsigned value = 0;
  for (char c : token) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<std::uint16_t>(value);
}

// Accepts four blocks with an optional time stamp before or after them, but not both. On failure
// it returns nullopt and leaves the reason in `why`. DetectInput and TryDecide use it as a test
// for hex input and drop that reason.
std::optional<HexLine> ParseHexLine(std::string_view line, std::string& why) {
  // Four blocks and a stamp of two tokens need six places; the other two let surplus text show up
  // as tokens and be refused.
  std::array<std::string_view, 8> tokens;
  std::string_view rest;
  const std::size_t count = Tokens(line, tokens, rest);
  HexLine parsed;
  std::size_t at = 0;
  // A first token that reads as a block is never tried as a stamp. tokens[0] is an empty view on
  // an empty line, which fits neither.
  const std::size_t leading =
      HexWord(tokens[0]) || tokens[0] == "----" ? 0 : StampTokens(tokens.data(), count);
  if (leading > 0) {
    parsed.time = StampText(tokens[0], tokens[leading - 1]);
    at = leading;
  }
  Group& group = parsed.group;
  for (int b = 0; b < 4; ++b) {
    Block& block = group.blocks[b];
    block.expected = b == 0 ? Offset::kA : b == 1 ? Offset::kB : b == 2 ? Offset::kC : Offset::kD;
    if (at + b >= count) {
      // b is the number of blocks already read, so a line with three words reports "found 3".
      why = "expected four words of four hex digits, found " + std::to_string(b);
      return std::nullopt;
    }
    const std::string_view token = tokens[at + b];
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
  at += 4;
  if (at < count) {
    const std::string_view next = tokens[at];
    const std::size_t stamp = leading > 0 ? 0 : StampTokens(tokens.data() + at, count - at);
    if (leading == 0 && next.front() == '@') {
      // RDS Spy: "@date time", whatever follows the @.
      const char* end = rest.empty() ? tokens[count - 1].data() + tokens[count - 1].size()
                                     : rest.data() + rest.size();
      parsed.time =
          Trim(std::string_view(next.data() + 1, static_cast<std::size_t>(end - next.data() - 1)));
    } else if (stamp > 0 && at + stamp == count && rest.empty()) {
      parsed.time = StampText(tokens[at], tokens[at + stamp - 1]);
    } else {
      why = "unexpected text after the four blocks";
      return std::nullopt;
    }
  }
  // Blocks 2 and 3 have both been read by now; a version B group uses offset C' for its third
  // block, and a missing block 2 leaves C.
  if (group.blocks[1].good() && TypeOf(group.blocks[1].word).version_b) {
    group.blocks[2].expected = Offset::kCPrime;
  }
  return parsed;
}

std::string_view InputKindName(InputKind kind) {
  switch (kind) {
    case InputKind::kBits:
      return "bit file";
    case InputKind::kEeprom:
      return "encoder memory image";
    case InputKind::kHex:
      return "hex group lines";
    case InputKind::kMpx:
      return "MPX signal";
  }
  return "?";
}

InputKind DetectInput(std::string_view content) {
  const std::size_t other = OtherBytes(content);
  // A file of exactly the image's size needs a single non-text byte to count as an image; at other
  // sizes at least one byte in sixteen must be non-text.
  if ((content.size() == kEepromBytes && other > 0) || IsMostlyBinary(other, content.size())) {
    return InputKind::kEeprom;
  }
  const std::optional<std::string_view> line = FirstLine(TextPart(content), true);
  std::string why;
  // A bit file is what remains: text whose first useful line is not a group line, and empty input
  // as well.
  return line && ParseHexLine(*line, why) ? InputKind::kHex : InputKind::kBits;
}

Input ReadInput(std::string_view content, InputKind kind) {
  Input input;
  input.kind = kind;
  GroupReader reader(
      kind, [&input](const Group& group, std::string_view) { input.groups.push_back(group); });
  if (!reader.Feed(content) || !reader.Finish()) {
    input.error = reader.error();
    // Groups ahead of the failing line have already reached the sink, so they are dropped to keep
    // an error from coming with a partial result.
    input.groups.clear();
    return input;
  }
  input.bits_counted = reader.image_bits();
  input.synced = reader.synced();
  if (reader.sync_log()) input.sync = *reader.sync_log();
  return input;
}

std::vector<Group> ImageGroups(const std::vector<unsigned char>& bits) {
  std::vector<Group> groups;
  // A group is four blocks of 26 bits, first bit highest, so block 2 of group 1 starts at bit 104
  // + 26 = 130. A group the bits do not fill is left out.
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

// The reader.

GroupReader::GroupReader(std::optional<InputKind> kind, Sink sink) : sink_(std::move(sink)) {
  if (kind) Decide(*kind);
}

GroupReader::~GroupReader() = default;

void GroupReader::Decide(InputKind kind) {
  decided_ = true;
  kind_ = kind;
}

// Settles the kind as early as the bytes allow and returns false while they do not. Nothing
// reaches the sink until then, so a live pipe depends on the early exits for both binary and hex.
bool GroupReader::TryDecide(bool at_end) {
  if (at_end || head_.size() >= kDetectBytes) {
    Decide(DetectInput(head_));
    return true;
  }
  const std::size_t other = OtherBytes(head_);
  // The floor of 64 keeps a few odd bytes at the very start, where they are a large share, from
  // deciding the matter.
  if (other >= 64 && IsMostlyBinary(other, head_.size())) {
    Decide(InputKind::kEeprom);
    return true;
  }
  // Hex lines are known by their first line, so a decoder's pipe is decoded
  // from its first group on.
  const std::string_view text = TextPart(head_);
  if (text.size() < head_.size()) return false;  // a Ctrl-Z: wait for more, or the end
  const std::optional<std::string_view> line = FirstLine(text, false);
  std::string why;
  if (!line || !ParseHexLine(*line, why)) return false;  // a bit file, or not known yet
  Decide(InputKind::kHex);
  return true;
}

bool GroupReader::Feed(std::string_view chunk) {
  if (!error_.empty()) return false;
  if (!decided_) {
    head_.append(chunk);
    if (!TryDecide(false)) return true;
    std::string head;
    // Emptying head_ before Take means the held bytes are passed on once; later chunks go straight
    // to Take.
    head.swap(head_);
    Take(head);
  } else {
    Take(chunk);
  }
  return error_.empty();
}

void GroupReader::UseMpx(unsigned rate, CarrierRecovery carrier) {
  Decide(InputKind::kMpx);
  sync_ = std::make_unique<BitSync>([this](const Group& group) { sink_(group, {}); }, true);
  mpx_ =
      std::make_unique<MpxDemodulator>(rate, carrier, [this](unsigned bit) { sync_->Push(bit); });
}

bool GroupReader::FeedSamples(const float* samples, std::size_t count) {
  if (!mpx_) {
    error_ = "samples for an input that is not an MPX signal";
    return false;
  }
  mpx_->Push(samples, count);
  return true;
}

void GroupReader::Take(std::string_view data) {
  switch (kind_) {
    case InputKind::kMpx: {
      if (!mpx_) {
        error_ = "an MPX signal needs its sample rate";
        return;
      }
      std::string_view rest = data;
      samples_.clear();
      if (!odd_byte_.empty() && !rest.empty()) {
        odd_byte_ += rest.front();
        rest.remove_prefix(1);
        samples_.push_back(static_cast<float>(static_cast<std::int16_t>(
                               static_cast<unsigned char>(odd_byte_[0]) |
                               static_cast<unsigned char>(odd_byte_[1]) << 8)) /
                           32768.0f);
        odd_byte_.clear();
      }
      // Signed 16-bit little-endian samples.
      for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
        const auto low = static_cast<unsigned char>(rest[i]);
        const auto high = static_cast<unsigned char>(rest[i + 1]);
        samples_.push_back(static_cast<float>(static_cast<std::int16_t>(low | high << 8)) /
                           32768.0f);
      }
      if (rest.size() % 2 == 1) odd_byte_ = rest.back();
      mpx_->Push(samples_.data(), samples_.size());
      break;
    }
    case InputKind::kHex:
      for (std::size_t pos = 0; pos < data.size() && !text_ended_ && error_.empty();) {
        const std::size_t stop = data.find_first_of(std::string_view("\n\x1a", 2), pos);
        const std::size_t end = std::min(stop, data.size());
        if (line_.empty() && stop != std::string_view::npos) {
          TakeHexLine(data.substr(pos, end - pos));
        } else {
          line_.append(data.substr(pos, end - pos));
          if (line_.size() > kMaxLineBytes) {
            error_ = "line " + std::to_string(line_number_ + 1) + ": longer than " +
                     std::to_string(kMaxLineBytes) + " characters";
            return;
          }
          if (stop != std::string_view::npos) {
            const std::string line = std::move(line_);
            line_.clear();
            TakeHexLine(line);
          }
        }
        if (stop != std::string_view::npos && data[stop] == kCtrlZ) text_ended_ = true;
        pos = end + 1;
      }
      break;
    case InputKind::kBits:
      for (char c : data) {
        if (c == kCtrlZ) {
          text_ended_ = true;
        }
        if (text_ended_) break;
        if (c == '0' || c == '1') TakeBit(c == '1');
      }
      break;
    case InputKind::kEeprom:
      for (char c : data) {
        const auto byte = static_cast<unsigned char>(c);
        ++bytes_;
        if (!sync_) {
          head_bytes_ += c;
          if (head_bytes_.size() > kEepromBytes) StartSync();
          continue;
        }
        PushByte(*sync_, byte);
      }
      break;
  }
}

void GroupReader::TakeHexLine(std::string_view raw) {
  // Ignored lines are counted too, so the number in a message is the line's place in the file,
  // while hex_groups_ counts groups alone.
  ++line_number_;
  const std::string_view line = Trim(raw);
  if (IgnoredLine(line)) return;
  std::string why;
  std::optional<HexLine> parsed = ParseHexLine(line, why);
  if (!parsed) {
    error_ = "line " + std::to_string(line_number_) + ": " + why;
    return;
  }
  parsed->group.place = {Place::Kind::kStream, static_cast<int>(hex_groups_++), line_number_};
  sink_(parsed->group, parsed->time);
}

void GroupReader::TakeBit(unsigned bit) {
  if (sync_) {
    sync_->Push(bit);
    return;
  }
  head_bits_.push_back(static_cast<unsigned char>(bit));
  // Exactly one image's worth of bits is still held back, since that is the size at which the
  // fixed layout can apply.
  if (head_bits_.size() > kImageBits) StartSync();
}

void GroupReader::StartSync() {
  sync_ = std::make_unique<BitSync>([this](const Group& group) { sink_(group, {}); });
  // The held input must go in before anything newer, or BitSync would see the stream out of order;
  // then the buffers can be released.
  PushHead(*sync_);
  head_bits_.clear();
  head_bits_.shrink_to_fit();
  head_bytes_.clear();
  head_bytes_.shrink_to_fit();
}

void GroupReader::PushHead(BitSync& sync) const {
  if (kind_ == InputKind::kBits) {
    for (unsigned char bit : head_bits_) sync.Push(bit);
  } else {
    for (char c : head_bytes_) PushByte(sync, static_cast<unsigned char>(c));
  }
}

namespace {

std::size_t GoodBlocks(const std::vector<Group>& groups) {
  std::size_t good = 0;
  for (const Group& group : groups) {
    for (const Block& block : group.blocks) good += block.good();
  }
  return good;
}

}  // namespace

// A short input: the loader's layout, unless synchronising finds more.
void GroupReader::EmitChosen(std::vector<Group> image) {
  std::vector<Group> synced;
  auto trial =
      std::make_unique<BitSync>([&synced](const Group& group) { synced.push_back(group); });
  PushHead(*trial);
  trial->Finish();
  // The layout wins a tie, so synchronising must find strictly more good blocks. With no image to
  // fall back on, any group it finds is enough.
  if (GoodBlocks(synced) > GoodBlocks(image) || (image.empty() && !synced.empty())) {
    sync_ = std::move(trial);
    for (const Group& group : synced) sink_(group, {});
    return;
  }
  if (image.empty()) {
    error_ = NotAnImage(bytes_);
    return;
  }
  for (const Group& group : image) sink_(group, {});
}

void GroupReader::FinishBits() {
  if (sync_) {
    sync_->Finish();
    return;
  }
  // Noted before the padding below, so it tells how many bits the file really had.
  image_bits_ = head_bits_.size();
  if (head_bits_.empty()) {
    error_ = "no \"0\" or \"1\" characters: not a bit file";
    return;
  }
  // As on the loader's direct-load path, bits the file does not give are 0.
  std::vector<unsigned char> bits = head_bits_;
  bits.resize(kImageBits, 0);
  EmitChosen(ImageGroups(bits));
}

void GroupReader::FinishBytes() {
  if (sync_) {
    sync_->Finish();
    if (!sync_->log().ever_found() && bytes_ != kEepromBytes) {
      error_ = NotAnImage(bytes_);
    }
    return;
  }
  std::vector<Group> image;
  // The group offsets mean something in an image of the exact size; for fewer bytes the image
  // stays empty and EmitChosen must synchronise or report an error.
  if (head_bytes_.size() == kEepromBytes) {
    std::vector<unsigned char> bits;
    bits.reserve(kImageBits);
    // Bit 7 of each byte is the first bit of the eight it holds.
    const auto take = [&](std::size_t start, std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) {
        // `start` counts bytes and `i` bits: i = 9 reads bit 6 of the byte at start + 1.
        const auto byte = static_cast<unsigned char>(head_bytes_[start + i / 8]);
        bits.push_back((byte >> (7 - i % 8)) & 1u);
      }
    };
    take(kEepromPsStart, kPsGroups * 104);
    take(kEepromRtStart, kRtGroups * 104);
    image = ImageGroups(bits);
  }
  EmitChosen(std::move(image));
}

bool GroupReader::Finish() {
  if (!error_.empty()) return false;
  if (!decided_) {
    TryDecide(true);
    std::string head;
    head.swap(head_);
    Take(head);
    if (!error_.empty()) return false;
  }
  switch (kind_) {
    case InputKind::kHex:
      if (!text_ended_ && !line_.empty()) {
        const std::string line = std::move(line_);
        line_.clear();
        TakeHexLine(line);
      }
      if (error_.empty() && hex_groups_ == 0) error_ = "no group lines";
      break;
    case InputKind::kBits:
      FinishBits();
      break;
    case InputKind::kEeprom:
      FinishBytes();
      break;
    case InputKind::kMpx:
      if (mpx_) mpx_->Finish();
      if (sync_) sync_->Finish(false);
      if (mpx_ && mpx_->facts().samples == 0) error_ = "no samples";
      break;
  }
  return error_.empty();
}

}  // namespace rdsdecode
