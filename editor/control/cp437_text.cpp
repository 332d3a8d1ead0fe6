#include "control/cp437_text.h"

#include "screen/cp437.h"

namespace zefr {
namespace {

bool IsContinuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return byte >= low && byte <= high;
}

bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

}  // namespace

Utf8Character DecodeUtf8(std::string_view text) {
  if (text.empty()) return {};
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t code = 0;
  // The range of the first continuation byte rules out overlong forms,
  // surrogates and code points beyond U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {U'\uFFFD', 1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return {U'\uFFFD', i, false};
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!(i == 1 ? IsContinuation(byte, low, high) : IsContinuation(byte))) {
      return {U'\uFFFD', i, false};
    }
    code = (code << 6) | (byte & 0x3F);
  }
  return {code, length, true};
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string Utf8ToCp437(std::string_view utf8) {
  std::string bytes;
  while (!utf8.empty()) {
    const Utf8Character character = DecodeUtf8(utf8);
    utf8.remove_prefix(character.length);
    if (!character.valid) {
      bytes += '?';
    } else if (!IsControl(character.code)) {
      bytes += static_cast<char>(UnicodeToCp437(character.code).value_or('?'));
    }
  }
  return bytes;
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string text;
  for (char byte : cp437) AppendUtf8(text, Cp437ToUnicode(static_cast<unsigned char>(byte)));
  return text;
}

}  // namespace zefr
