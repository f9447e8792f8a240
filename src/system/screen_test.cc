// The screen's rendering: each piece on a terminal, elsewhere and as console
// attributes, and the same colours and arrows on every screen.
#include "system/screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

ScreenPiece colour_piece(PieceKind kind, int colour) { return ScreenPiece{kind, colour, std::string()}; }

// The SGR parameter of a sequence "ESC [ n m".
int sgr_parameter(const std::string& sequence) {
  EXPECT_EQ(sequence.compare(0, 2, "\x1b["), 0) << sequence;
  EXPECT_EQ(sequence.back(), 'm') << sequence;
  return std::atoi(sequence.c_str() + 2);
}

// ANSI numbers its colours red 1, green 2, blue 4, brightness as +60; a
// console attribute blue 1, green 2, red 4, intensity 8.
int console_colour_of_sgr(int code, int base) {
  const int bright = code >= base + 60;
  const int ansi = code - base - (bright ? 60 : 0);
  EXPECT_TRUE(ansi >= 0 && ansi <= 7) << code;
  return (ansi & 1 ? 4 : 0) | (ansi & 2 ? 2 : 0) | (ansi & 4 ? 1 : 0) | (bright ? 8 : 0);
}

// A terminal and a console that takes no sequences show each palette colour
// as the same colour, text and background alike.
TEST(Screen, EveryPaletteColourIsTheSameOnATerminalAndOnAConsole) {
  for (int colour = 0; colour < 16; ++colour) {
    SCOPED_TRACE(colour);
    const ScreenPiece text = colour_piece(PieceKind::kTextColour, colour);
    const ScreenPiece background = colour_piece(PieceKind::kBackground, colour);
    EXPECT_EQ(console_colour_of_sgr(sgr_parameter(ansi_sequence(text)), 30), attributes_after(0, 0, text));
    EXPECT_EQ(console_colour_of_sgr(sgr_parameter(ansi_sequence(background)), 40) << 4,
              attributes_after(0, 0, background));
  }
}

// The colours the run uses, by their bytes and their console attributes.
TEST(Screen, TheRunsColoursByTheirSequencesAndAttributes) {
  struct Case {
    PieceKind kind;
    int colour;
    const char* sequence;
    std::uint16_t attributes;
  };
  const Case cases[] = {
      {PieceKind::kBackground, 0, "\x1b[40m", 0x00},  {PieceKind::kTextColour, 14, "\x1b[93m", 0x0E},
      {PieceKind::kTextColour, 15, "\x1b[97m", 0x0F}, {PieceKind::kTextColour, 7, "\x1b[37m", 0x07},
      {PieceKind::kTextColour, 1, "\x1b[34m", 0x01},  {PieceKind::kBackground, 4, "\x1b[41m", 0x40},
      {PieceKind::kBackground, 9, "\x1b[104m", 0x90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sequence + 1);
    const ScreenPiece piece = colour_piece(c.kind, c.colour);
    EXPECT_STREQ(ansi_sequence(piece), c.sequence);
    EXPECT_EQ(attributes_after(0, 0, piece), c.attributes);
  }
}

// A colour changes its own half of the attributes and keeps the rest (the
// other colour, the console's higher bits); the restore gives back the
// attributes from before the run; the clearing, the text and the bell leave
// them alone.
TEST(Screen, ConsoleAttributesAfterEachPiece) {
  const std::uint16_t original = 0x0107;
  struct Case {
    ScreenPiece piece;
    std::uint16_t current;
    std::uint16_t after;
  };
  const Case cases[] = {
      {colour_piece(PieceKind::kTextColour, 14), 0x01F7, 0x01FE},
      {colour_piece(PieceKind::kBackground, 0), 0x01F7, 0x0107},
      {colour_piece(PieceKind::kBackground, 12), 0x000E, 0x00CE},
      {colour_piece(PieceKind::kRestore, 0), 0x00CE, original},
      {colour_piece(PieceKind::kClear, 0), 0x000E, 0x000E},
      {colour_piece(PieceKind::kBell, 0), 0x000E, 0x000E},
      {ScreenPiece{PieceKind::kText, 0, "x"}, 0x000E, 0x000E},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(attributes_after(cases[i].current, original, cases[i].piece), cases[i].after);
  }
}

// Every kind of piece on a terminal and elsewhere: only text and the bell
// reach what is not a terminal, with the arrows as the bytes composed.
TEST(Screen, EveryPieceOnATerminalAndElsewhere) {
  const ScreenPieces pieces = {
      colour_piece(PieceKind::kBackground, 0),  colour_piece(PieceKind::kTextColour, 14),
      colour_piece(PieceKind::kClear, 0),       ScreenPiece{PieceKind::kText, 0, "\x10 x\x11\x1b\n"},
      colour_piece(PieceKind::kBell, 0),        colour_piece(PieceKind::kRestore, 0),
  };
  const std::string on_terminal = "\x1b[40m\x1b[93m\x1b[2J\x1b[H\xe2\x96\xba x\xe2\x97\x84\x1b\n\a\x1b[0m";
  const std::string elsewhere = "\x10 x\x11\x1b\n\a";
  EXPECT_EQ(terminal_bytes(pieces), on_terminal);
  EXPECT_EQ(plain_bytes(pieces), elsewhere);
  EXPECT_EQ(screen_bytes(pieces, true), on_terminal);
  EXPECT_EQ(screen_bytes(pieces, false), elsewhere);
  EXPECT_EQ(terminal_bytes(ScreenPieces()), "");
}

std::string utf8_of(char32_t code_point) {
  std::string out;
  out += static_cast<char>(0xE0 | (code_point >> 12));
  out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (code_point & 0x3F));
  return out;
}

// Only 0x11 and 0x10 are arrows, and a wide console shows the same glyphs a
// terminal gets as UTF-8.
TEST(Screen, TheArrowsAreTheSameGlyphsOnEveryScreen) {
  EXPECT_EQ(arrow_code_point('\x11'), U'\u25C4');
  EXPECT_EQ(arrow_code_point('\x10'), U'\u25BA');
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    SCOPED_TRACE(byte);
    const std::string rendered = terminal_bytes({ScreenPiece{PieceKind::kText, 0, std::string(1, c)}});
    if (c == '\x11' || c == '\x10') {
      EXPECT_EQ(rendered, utf8_of(arrow_code_point(c)));
    } else {
      EXPECT_EQ(arrow_code_point(c), 0u);
      EXPECT_EQ(rendered, std::string(1, c));
    }
  }
}

}  // namespace
