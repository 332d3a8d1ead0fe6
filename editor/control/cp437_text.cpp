#include "control/cp437_text.h"

#include "common/cp437.h"

namespace zefr {
namespace {

bool IsContinuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return byte >= low && byte <= high;
}

bool IsCombiningMark(char32_t code) { return code >= 0x300 && code <= 0x36F; }

// Invisible characters that only steer the layout of a text: a soft hyphen,
// zero-width spaces and joiners, direction marks, a byte order mark.
bool IsFormatCharacter(char32_t code) {
  return code == 0xAD || (code >= 0x200B && code <= 0x200F) || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2060 && code <= 0x2064) || (code >= 0x2066 && code <= 0x206F) || code == 0xFEFF;
}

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

// Typography that people type and playout metadata carries, in the plain form
// that code page 437 and every receiver can show. A no-break space has a CP437
// glyph (byte 255), but receivers show that byte as anything but a space.
constexpr TypographicForm kTypographicForms[] = {
    // Spaces of every width.
    {0x00A0, " "},  // no-break space
    {0x2000, " "},  // en quad
    {0x2001, " "},  // em quad
    {0x2002, " "},  // en space
    {0x2003, " "},  // em space
    {0x2004, " "},  // three-per-em space
    {0x2005, " "},  // four-per-em space
    {0x2006, " "},  // six-per-em space
    {0x2007, " "},  // figure space
    {0x2008, " "},  // punctuation space
    {0x2009, " "},  // thin space
    {0x200A, " "},  // hair space
    {0x202F, " "},  // narrow no-break space (before a colon in French)
    {0x205F, " "},  // medium mathematical space
    {0x3000, " "},  // ideographic space
    // Hyphens, dashes and the minus sign.
    {0x2010, "-"},  // hyphen
    {0x2011, "-"},  // non-breaking hyphen
    {0x2012, "-"},  // figure dash
    {0x2013, "-"},  // en dash
    {0x2014, "-"},  // em dash
    {0x2015, "-"},  // horizontal bar
    {0x2043, "-"},  // hyphen bullet
    {0x2212, "-"},  // minus sign
    {0xFE58, "-"},  // small em dash
    {0xFE63, "-"},  // small hyphen-minus
    {0xFF0D, "-"},  // fullwidth hyphen-minus
    // Single quotes, apostrophes and primes.
    {0x00B4, "'"},  // acute accent, typed for an apostrophe
    {0x02B9, "'"},  // modifier letter prime
    {0x02BB, "'"},  // modifier letter turned comma
    {0x02BC, "'"},  // modifier letter apostrophe
    {0x2018, "'"},  // left single quotation mark
    {0x2019, "'"},  // right single quotation mark, the typographic apostrophe
    {0x201A, "'"},  // single low-9 quotation mark
    {0x201B, "'"},  // single high-reversed-9 quotation mark
    {0x2032, "'"},  // prime
    {0x2035, "'"},  // reversed prime
    {0xFF07, "'"},  // fullwidth apostrophe
    // Double quotes and double primes.
    {0x02BA, "\""},  // modifier letter double prime
    {0x201C, "\""},  // left double quotation mark
    {0x201D, "\""},  // right double quotation mark
    {0x201E, "\""},  // double low-9 quotation mark
    {0x201F, "\""},  // double high-reversed-9 quotation mark
    {0x2033, "\""},  // double prime
    {0x2036, "\""},  // reversed double prime
    {0xFF02, "\""},  // fullwidth quotation mark
    // Single angle quotes (the double ones, « and », are CP437 glyphs).
    {0x2039, "<"},  // single left-pointing angle quotation mark
    {0x203A, ">"},  // single right-pointing angle quotation mark
    // Dots.
    {0x2024, "."},    // one dot leader
    {0x2025, ".."},   // two dot leader
    {0x2026, "..."},  // horizontal ellipsis
    // Separators and signs.
    {0x2022, "-"},    // bullet, as between artist and title
    {0x00D7, "x"},    // multiplication sign, as in "Artist × Artist"
    {0x2044, "/"},    // fraction slash
    {0x2215, "/"},    // division slash
    {0x00A9, "(C)"},  // copyright sign
    {0x00AE, "(R)"},  // registered sign
    {0x2122, "TM"},   // trade mark sign
    // Ligatures.
    {0xFB00, "ff"},
    {0xFB01, "fi"},
    {0xFB02, "fl"},
    {0xFB03, "ffi"},
    {0xFB04, "ffl"},
};

}  // namespace

std::span<const TypographicForm> TypographicForms() { return kTypographicForms; }

std::optional<std::string_view> PlainForm(char32_t code) {
  for (const TypographicForm& form : kTypographicForms) {
    if (form.code == code) return form.plain;
  }
  return std::nullopt;
}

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
      if (const auto byte = composed ? station::UnicodeToCp437(composed) : std::nullopt) {
        bytes.back() = static_cast<char>(*byte);
      }
      previous = 0;
    } else if (const auto plain = PlainForm(character.code)) {
      bytes += *plain;
      previous = 0;
    } else if (!IsControl(character.code) && !IsFormatCharacter(character.code)) {
      bytes += static_cast<char>(station::UnicodeToCp437(character.code).value_or('?'));
      previous = character.code;
    }
  }
  return bytes;
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string text;
  for (char byte : cp437)
    AppendUtf8(text, station::Cp437ToUnicode(static_cast<unsigned char>(byte)));
  return text;
}

}  // namespace zefr
