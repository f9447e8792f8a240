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

TEST(Console, ATerminalGetsColoursClearingAndUtf8Arrows) {
  Console console{true, true, true, std::string()};
  draw(&console);
  EXPECT_EQ(console.pending,
            "\x1b[40m\x1b[93m\x1b[2J\x1b[H"
            "a\xe2\x97\x84\xe2\x96\xbaz\n"
            "\x1b[97mw\x1b[37m\a");
}

TEST(Console, AnythingElseGetsTheTextExactlyAsComposed) {
  Console console{false, false, false, std::string()};
  draw(&console);
  EXPECT_EQ(console.pending, "a\x11\x10z\nw\a");
}

// NO_COLOR keeps the clearing; a dumb terminal gets no sequence at all. Both
// are terminals: the arrows stay UTF-8 and the bell rings.
TEST(Console, ATerminalWithoutColoursOrWithoutAnySequence) {
  Console no_colour{true, false, true, std::string()};
  draw(&no_colour);
  EXPECT_EQ(no_colour.pending, "\x1b[2J\x1b[Ha\xe2\x97\x84\xe2\x96\xbaz\nw\a");
  Console dumb{true, false, false, std::string()};
  draw(&dumb);
  EXPECT_EQ(dumb.pending, "a\xe2\x97\x84\xe2\x96\xbaz\nw\a");
}

TEST(Console, TheSummaryInItsColoursThenTheBanner) {
  Console console{true, true, true, std::string()};
  show_summary(&console, "File Name          \x11\x10 T\nOutput written to o\n");
  EXPECT_EQ(console.pending,
            "\x1b[97mFile Name          \xe2\x97\x84\xe2\x96\xba T\nOutput written to o\n"
            "\x1b[93m\nDabforge brought to you by Quondrix!\n\x1b[37m ");
}

}  // namespace
