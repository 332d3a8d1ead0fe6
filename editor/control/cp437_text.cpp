/*
 * Converts between UTF-8 and CP437 one character at a time. DecodeUtf8 reports how many bytes it
 * used, and Utf8ToCp437 cuts those off the front and decodes again until nothing is left. That
 * ends because a non-empty text gives a length of at least 1, for invalid bytes too. The way back
 * needs no decoding: each byte has the code point of its glyph, which AppendUtf8 writes.
 */
#include "control/cp437_text.h"

#include "screen/cp437.h"

namespace zefr {
namespace {

bool IsContinuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return byte >= low && byte <= high;
}

bool IsCombiningMark(char32_t code) { return code >= 0x300 && code <= 0x36F; }

// A letter followed by a combining accent, as decomposed text (macOS file
// names, some playout systems) writes it, for the accented letters CP437 has.
char32_t Composed(char32_t letter, char32_t mark) {
  struct Composition {
    char32_t letter, mark, composed;
  };
  static constexpr Composition kCompositions[] = {
      {'a', 0x300, U'à'}, {'e', 0x300, U'è'}, {'i', 0x300, U'ì'}, {'o', 0x300, U'ò'},
      {'u', 0x300, U'ù'}, {'a', 0x301, U'á'}, {'e', 0x301, U'é'}, {'i', 0x301, U'í'},
      {'o', 0x301, U'ó'}, {'u', 0x301, U'ú'}, {'E', 0x301, U'É'}, {'a', 0x302, U'â'},
      {'e', 0x302, U'ê'}, {'i', 0x302, U'î'}, {'o', 0x302, U'ô'}, {'u', 0x302, U'û'},
      {'n', 0x303, U'ñ'}, {'N', 0x303, U'Ñ'}, {'a', 0x308, U'ä'}, {'e', 0x308, U'ë'},
      {'i', 0x308, U'ï'}, {'o', 0x308, U'ö'}, {'u', 0x308, U'ü'}, {'y', 0x308, U'ÿ'},
      {'A', 0x308, U'Ä'}, {'O', 0x308, U'Ö'}, {'U', 0x308, U'Ü'}, {'a', 0x30A, U'å'},
      {'A', 0x30A, U'Å'}, {'c', 0x327, U'ç'}, {'C', 0x327, U'Ç'},
  };
  for (const Composition& c : kCompositions) {
    if (c.letter == letter && c.mark == mark) return c.composed;
  }
  // Also the way out for a `letter` of 0, which no entry has, so a mark with no letter before it
  // composes nothing.
  return 0;
}

}  // namespace

bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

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
    // Bytes 80 to C1 and F5 to FF cannot begin a character; skipping just the one lets the next
    // call find a lead byte.
    return {U'\uFFFD', 1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return {U'\uFFFD', i, false};
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!(i == 1 ? IsContinuation(byte, low, high) : IsContinuation(byte))) {
      // The length stops before the offending byte, so that byte is decoded afresh: C3 41 gives
      // one invalid character of length 1, then 'A'.
      return {U'\uFFFD', i, false};
    }
    // Each continuation byte adds six bits: for E2 82 AC the code goes 0x2, 0x82, 0x20AC.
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
  char32_t previous = 0;  // the character of the last byte, when it came from one
  while (!utf8.empty()) {
    const Utf8Character character = DecodeUtf8(utf8);
    utf8.remove_prefix(character.length);
    if (!character.valid) {
      bytes += '?';
      previous = 0;
    } else if (IsCombiningMark(character.code)) {
      // On a letter CP437 has with this accent, the two become that letter;
      // otherwise the letter stays as it is.
      const char32_t composed = Composed(previous, character.code);
      if (const auto byte = composed ? UnicodeToCp437(composed) : std::nullopt) {
        // `bytes` is not empty here: a pair is found only when `previous` is a letter, and that
        // was set together with its byte.
        bytes.back() = static_cast<char>(*byte);
      }
      // A second mark after the same letter finds no letter and is dropped.
      previous = 0;
    } else if (!IsControl(character.code)) {
      // A control character does not get here and leaves `previous` as it was, so an accent after
      // it still joins the letter before it.
      bytes += static_cast<char>(UnicodeToCp437(character.code).value_or('?'));
      previous = character.code;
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
