/*
 * Fixes how raw input becomes the editor's keys: curses key codes and Unicode characters go
 * through DecodeKey, whose first argument tells the two apart, and EscapeSequenceComplete decides
 * when the characters after an Esc form a whole key. The last test checks the code page 437 table
 * in both directions.
 */
#include "screen/ncurses_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

#include "common/cp437.h"
#include "views/keys.h"

namespace zefr {
namespace {

TEST(KeyDecoding, KeyCodesBecomeExtendedKeyTexts) {
  struct Case {
    int code;
    std::string_view text;
  };
  const Case cases[] = {
      {KEY_F(1), kKeyF1},
      {KEY_F(2), kKeyF2},
      {KEY_F(9), kKeyF9},
      {KEY_F(10), kKeyF10},
      {KEY_F(11), kKeyF11},
      {KEY_PPAGE, kKeyPgUp},
      {KEY_NPAGE, kKeyPgDn},
      {KEY_UP, kKeyUp},
      {KEY_DOWN, kKeyDown},
      {KEY_LEFT, kKeyLeft},
      {KEY_RIGHT, kKeyRight},
      {KEY_DC, kKeyDelete},
      {KEY_BACKSPACE, kKeyBackspace},
      {KEY_ENTER, kKeyEnter},
      {kCtrlEnterKeyCodes[0], kKeyCtrlEnter},
      {kCtrlEnterKeyCodes[1], kKeyCtrlEnter},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeKey(true, c.code), KeyText(c.text)) << c.code;
  }
  // Extended keys are a zero byte and a code. The length is given because a string built from the
  // literal alone would end at the zero.
  EXPECT_EQ(*DecodeKey(true, KEY_F(1)), std::string("\0;", 2));
  // char may be signed, so the byte is made unsigned before it is compared with 133.
  EXPECT_EQ(static_cast<unsigned char>((*DecodeKey(true, KEY_F(11)))[1]), 133);
  for (int ignored : {KEY_F(12), KEY_MOUSE, KEY_RESIZE, KEY_BTAB}) {
    EXPECT_EQ(DecodeKey(true, ignored), std::nullopt) << ignored;
  }
}

TEST(KeyDecoding, CharactersBecomeCp437Bytes) {
  struct Case {
    unsigned code;
    const char* text;
  };
  const Case cases[] = {
      {'a', "a"},     {'~', "~"},     {13, "\r"},          {10, "\n"},  // Ctrl+J
      {9, "\t"},      {8, "\b"},      {127, "\b"},         {27, "\x1b"},   {U'é', "\x82"},
      {U'ß', "\xE1"}, {U'╔', "\xC9"}, {U'\u00A0', "\xFF"}, {U'⌂', "\x7F"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeKey(false, c.code), KeyText(c.text)) << c.code;
  // Zero and characters that code page 437 lacks give no key, rather than a substitute byte.
  for (unsigned lacking : {0u, unsigned(U'€'), unsigned(U'ł'), unsigned(U'日')}) {
    EXPECT_EQ(DecodeKey(false, lacking), std::nullopt) << lacking;
  }
}

TEST(KeyDecoding, EscapeSequencesEndWhereTheirFormEnds) {
  // What followed an Esc at once, as far as it has been read.
  struct Case {
    std::u32string_view after_esc;
    bool complete;
  };
  // An X10 mouse report needs three characters after [M: with a blank and one ! it is still open,
  // with a second ! it is whole. A character that fits no form, such as é after [1, also ends the
  // sequence.
  const Case cases[] = {
      {U"", false},    {U"a", true},        {U"[", false},    {U"[1", false}, {U"[11", false},
      {U"[11~", true}, {U"[1;3", false},    {U"[1;3D", true}, {U"[A", true},  {U"O", false},
      {U"Oz", true},   {U"[1\u00e9", true}, {U"[[", false},   {U"[[A", true}, {U"é", true},
      {U"[M", false},  {U"[M !", false},    {U"[M !!", true},  // a mouse report, X10 form
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeSequenceComplete(c.after_esc), c.complete)
        << std::string(c.after_esc.begin(), c.after_esc.end());
  }
  // A sequence without an end is cut off rather than read for ever.
  EXPECT_TRUE(EscapeSequenceComplete(U"[" + std::u32string(40, U'1')));
}

TEST(Cp437, GlyphsBothWays) {
  EXPECT_EQ(station::Cp437ToUnicode(201), U'╔');
  EXPECT_EQ(station::Cp437ToUnicode(205), U'═');
  EXPECT_EQ(station::Cp437ToUnicode(186), U'║');
  EXPECT_EQ(station::Cp437ToUnicode(187), U'╗');
  EXPECT_EQ(station::Cp437ToUnicode(200), U'╚');
  EXPECT_EQ(station::Cp437ToUnicode(188), U'╝');
  EXPECT_EQ(station::Cp437ToUnicode('A'), U'A');
  EXPECT_EQ(station::Cp437ToUnicode(0), U' ');
  EXPECT_EQ(station::Cp437ToUnicode(1), U'☺');
  EXPECT_EQ(station::Cp437ToUnicode(127), U'⌂');
  EXPECT_EQ(station::Cp437ToUnicode(128), U'Ç');
  EXPECT_EQ(station::Cp437ToUnicode(254), U'■');
  // The way back starts at 127: byte 0 shows as a blank like byte 32, so one glyph cannot lead
  // back to both.
  for (int byte = 127; byte < 256; ++byte) {
    EXPECT_EQ(station::UnicodeToCp437(station::Cp437ToUnicode(static_cast<unsigned char>(byte))),
              byte)
        << byte;
  }
}

}  // namespace
}  // namespace zefr
