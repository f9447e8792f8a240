#include "app/console.h"

#include <gtest/gtest.h>

namespace {

void draw(Console* console) {
  set_background(console, kBlack);
  set_text_colour(console, kYellow);
  clear_screen(console);
  write_text(console, "a\x11\x10z\n");
  set_text_colour(console, kBrightWhite);
  write_text(console, "w");
  set_text_colour(console, kLightGrey);
  ring_bell(console);
}

// What the terminal layer sends a POSIX descriptor for the console's screen.
std::string shown(const Console& console) { return screen_bytes(console.pieces, console.terminal); }

TEST(Console, ATerminalGetsColoursClearingAndUtf8Arrows) {
  Console console{true, true, true, ScreenPieces()};
  draw(&console);
  EXPECT_EQ(shown(console),
            "\x1b[40m\x1b[93m\x1b[2J\x1b[H"
            "a\xe2\x97\x84\xe2\x96\xbaz\n"
            "\x1b[97mw\x1b[37m\a");
}

TEST(Console, AnythingElseGetsTheTextExactlyAsComposed) {
  Console console{false, false, false, ScreenPieces()};
  draw(&console);
  EXPECT_EQ(shown(console), "a\x11\x10z\nw\a");
}

// NO_COLOR keeps the clearing; a dumb terminal gets no sequence at all. Both
// are terminals: the arrows stay UTF-8 and the bell rings.
TEST(Console, ATerminalWithoutColoursOrWithoutAnySequence) {
  Console no_colour{true, false, true, ScreenPieces()};
  draw(&no_colour);
  EXPECT_EQ(shown(no_colour), "\x1b[2J\x1b[Ha\xe2\x97\x84\xe2\x96\xbaz\nw\a");
  Console dumb{true, false, false, ScreenPieces()};
  draw(&dumb);
  EXPECT_EQ(shown(dumb), "a\xe2\x97\x84\xe2\x96\xbaz\nw\a");
}

// The console hands over what to show and nothing it was not allowed: the
// pieces in order, with the arrows still as code page 437 bytes for the
// platform to render, and text written in a row as one piece.
TEST(Console, HandsOverThePiecesInOrderWithTheArrowsAsComposed) {
  Console console{true, true, true, ScreenPieces()};
  draw(&console);
  write_text(&console, "x");
  write_text(&console, "y");
  struct Expected {
    PieceKind kind;
    int colour;
    std::string text;
  };
  const std::vector<Expected> expected = {
      {PieceKind::kBackground, kBlack, ""},     {PieceKind::kTextColour, kYellow, ""},
      {PieceKind::kClear, 0, ""},               {PieceKind::kText, 0, "a\x11\x10z\n"},
      {PieceKind::kTextColour, kBrightWhite, ""}, {PieceKind::kText, 0, "w"},
      {PieceKind::kTextColour, kLightGrey, ""}, {PieceKind::kBell, 0, ""},
      {PieceKind::kText, 0, "xy"},
  };
  ASSERT_EQ(console.pieces.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(console.pieces[i].kind, expected[i].kind);
    EXPECT_EQ(console.pieces[i].colour, expected[i].colour);
    EXPECT_EQ(console.pieces[i].text, expected[i].text);
  }

  Console dumb{true, false, false, ScreenPieces()};
  draw(&dumb);
  ASSERT_EQ(dumb.pieces.size(), 2u);
  EXPECT_EQ(dumb.pieces[0].kind, PieceKind::kText);
  EXPECT_EQ(dumb.pieces[0].text, "a\x11\x10z\nw");
  EXPECT_EQ(dumb.pieces[1].kind, PieceKind::kBell);
}

}  // namespace
