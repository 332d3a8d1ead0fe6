// A page of any bytes in every field, turned into vornik.dat text as the editor
// writes it and read back by the loader's configuration reader: every field
// must arrive where it belongs, and the text must be read to its end.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "data/cells.h"
#include "data/config.h"
#include "data/text_file.h"
#include "pages/pages.h"
#include "pages/tables.h"
#include "upload/upload.h"

namespace {

// The input's bytes one by one, zeros once it is used up.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  unsigned char Next() { return next_ < size_ ? data_[next_++] : 0; }
  template <std::size_t N>
  void Fill(zefr::Field<N>& field) {
    for (unsigned char& byte : field.bytes) byte = Next();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

// What the loader's line-by-line read may receive of a text field.
unsigned char Carried(unsigned char byte) {
  return byte == '\r' || byte == '\n' || byte == 0x1a ? ' ' : byte;
}

template <std::size_t N>
void CheckText(const zefr::Field<N>& sent, const std::array<unsigned char, N>& read) {
  for (std::size_t i = 0; i < N; ++i) Check(read[i] == Carried(sent[i]));
}

// A hexadecimal digit's value; 0 for any other character (lower case included).
unsigned HexValue(unsigned char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return 0;
}

template <std::size_t N>
unsigned long Value(const std::array<vornik::Cell, N>& cells) {
  return vornik::cells_value(std::span<const vornik::Cell>(cells));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, size);
  const char ct_mode_digit = (bytes.Next() & 1) != 0 ? '1' : '0';
  zefr::StationPage page;
  bytes.Fill(page.PI);
  bytes.Fill(page.DI);
  bytes.Fill(page.MS);
  bytes.Fill(page.PTY);
  bytes.Fill(page.TP);
  bytes.Fill(page.TA);
  bytes.Fill(page.PS0);
  bytes.Fill(page.PS1);
  bytes.Fill(page.RT);
  for (unsigned char& code : page.AF) code = bytes.Next();
  bytes.Fill(page.CT);

  const std::string text = zefr::ConfigurationText(page, ct_mode_digit);
  vornik::TextReader in(std::span<const unsigned char>(
      reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  const vornik::LoaderConfig config = vornik::read_config(in, true);

  Check(config.ct_mode == ct_mode_digit - '0');
  Check(config.printer == 0);
  Check(config.port == 0x378);
  CheckText(page.TA == "1" ? page.PS1 : page.PS0, config.ps_text);
  CheckText(page.RT, config.rt_text);

  unsigned long pi = 0;
  for (unsigned char digit : page.PI.bytes) pi = pi * 16 + HexValue(digit);
  Check(Value(config.pi_bits) == pi);
  const zefr::PtyEntry* pty = zefr::FindPty(page.PTY[0]);
  const std::string pty_code = pty != nullptr ? std::string(pty->code) : "00000";
  Check(Value(config.pty_bits) == std::stoul(pty_code, nullptr, 2));
  Check(config.ms == (page.MS == "Music " ? 1 : 0));
  Check(config.tp == (page.TP == "1" ? 1 : 0));
  Check(config.ta == (page.TA == "1" ? 1 : 0));
  Check(config.ab_flag == 0);
  Check(Value(config.di_bits) == (page.DI == "Stereo" ? 1u : 0u));

  // AF slot 0 announces the count of leading non-zero codes (224 + n), the
  // codes follow, the filler 205 fills the other slots.
  std::size_t count = 0;
  while (count < page.AF.size() && page.AF[count] != 0) ++count;
  std::array<unsigned, 8> slots;
  slots.fill(205);
  slots[0] = 224 + static_cast<unsigned>(count);
  for (std::size_t s = 0; s < count; ++s) slots[s + 1] = page.AF[s];
  for (std::size_t g = 0; g < config.af_words.size(); ++g) {
    Check(Value(config.af_words[g]) == slots[2 * g] * 256 + slots[2 * g + 1]);
  }

  // Nothing is left but, with no AF line, the line end of the count line.
  unsigned char rest = in.take();
  if (count == 0 && rest == '\n') rest = in.take();
  Check(rest == vornik::kPastEnd && in.ended());
  return 0;
}
