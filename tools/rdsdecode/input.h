// The three inputs: a bit file (the loader's dump format, or any stream of
// bits), the simulated encoder's memory image (or any bytes carrying bits,
// bit 7 first) and hex group lines as RDS decoders write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "block.h"
#include "mpx.h"
#include "sync.h"

namespace rdsdecode {

enum class InputKind { kBits, kEeprom, kHex, kMpx };

// "bit file", "encoder memory image", "hex group lines", "MPX signal"
std::string_view InputKindName(InputKind kind);

inline constexpr std::size_t kPsGroups = 4;
inline constexpr std::size_t kRtGroups = 16;
inline constexpr std::size_t kImageBits = (kPsGroups + kRtGroups) * 104;  // 2080
inline constexpr std::size_t kEepromBytes = 512;
inline constexpr std::size_t kEepromPsStart = 0;    // four groups, bytes 0 to 51
inline constexpr std::size_t kEepromRtStart = 256;  // sixteen groups, bytes 256 to 463

struct Input {
  InputKind kind = InputKind::kBits;
  std::vector<Group> groups;
  std::size_t bits_counted = 0;  // bit file image only: "0"/"1" characters taken, at most 2080
  bool synced = false;           // taken as a stream of bits with block synchronisation
  SyncLog sync;                  // how, when synced
  std::string error;             // why the content cannot be used; empty when it can
};

// The kind a file's content shows: 512 bytes that are not all text, or
// bytes of which one in 16 or more is not text, make a memory image (or bytes
// carrying bits); a first line of four hex words (with or without a time
// stamp) makes hex input; anything else is taken as a bit file.
InputKind DetectInput(std::string_view content);

// The whole of `content` at once, through a GroupReader.
Input ReadInput(std::string_view content, InputKind kind);

// The 20 groups of an image, given as its 2080 bits in RDS order, one 0 or 1
// per element: PS groups 0 to 3, then RT groups 0 to 15.
std::vector<Group> ImageGroups(const std::vector<unsigned char>& bits);

// A word of exactly four hex digits, either case.
std::optional<std::uint16_t> HexWord(std::string_view token);

// One hex group line: four words of four hex digits or "----", and a time
// stamp before or after them ("@date time" of RDS Spy, ISO 8601 or
// "yyyy-mm-dd hh:mm:ss", with or without fractions of a second).
struct HexLine {
  Group group;
  std::string_view time;  // the stamp as written, empty when there is none
};
std::optional<HexLine> ParseHexLine(std::string_view line, std::string& why);

// Reads an input as it arrives and gives each group as soon as it is known.
// A bit file of at most 2080 bits and a 512-byte memory image are taken as
// the loader lays them out, unless block synchronisation finds more good
// blocks at another offset; longer inputs are synchronised as a receiver
// does it. Memory stays the same however long the input.
class GroupReader {
 public:
  using Sink = std::function<void(const Group& group, std::string_view time)>;

  GroupReader(std::optional<InputKind> kind, Sink sink);
  ~GroupReader();

  // An MPX signal's rate and how its carrier is found; before the first Feed of one. Its
  // bytes are signed 16-bit little-endian samples, or it is given as samples.
  void UseMpx(unsigned rate, CarrierRecovery carrier);
  bool FeedSamples(const float* samples, std::size_t count);

  // Both return false once the input is found unusable; error() says why.
  bool Feed(std::string_view chunk);
  bool Finish();

  const std::string& error() const { return error_; }
  InputKind kind() const { return kind_; }
  bool synced() const { return sync_ != nullptr; }
  const SyncLog* sync_log() const { return sync_ ? &sync_->log() : nullptr; }
  std::size_t image_bits() const { return image_bits_; }  // bits taken for a bit file image
  const MpxFacts* mpx_facts() const { return mpx_ ? &mpx_->facts() : nullptr; }

 private:
  void Decide(InputKind kind);
  bool TryDecide(bool at_end);
  void Take(std::string_view data);
  void TakeHexLine(std::string_view line);
  void TakeBit(unsigned bit);
  void StartSync();
  void PushHead(BitSync& sync) const;  // the bits held while the input may be an image
  void FinishBits();
  void FinishBytes();
  void EmitChosen(std::vector<Group> image);

  Sink sink_;
  bool decided_ = false;
  InputKind kind_ = InputKind::kBits;
  std::string head_;  // bytes before the kind is known
  std::string error_;

  bool text_ended_ = false;  // a Ctrl-Z ends a text input
  std::string line_;
  int line_number_ = 0;
  std::size_t hex_groups_ = 0;

  std::vector<unsigned char> head_bits_;  // bits before they are known to be more than an image
  std::string head_bytes_;
  std::uint64_t bytes_ = 0;
  std::size_t image_bits_ = 0;
  std::unique_ptr<BitSync> sync_;
  std::unique_ptr<MpxDemodulator> mpx_;
  std::string odd_byte_;  // half a sample left from the last chunk
  std::vector<float> samples_;
};

}  // namespace rdsdecode
