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
  Console console{true, std::string()};
  draw(&console);
  EXPECT_EQ(console.pending,
            "\x1b[40m\x1b[93m\x1b[2J\x1b[H"
            "a\xe2\x97\x84\xe2\x96\xbaz\n"
            "\x1b[97mw\x1b[37m\a");
}

TEST(Console, AnythingElseGetsTheTextExactlyAsComposed) {
  Console console{false, std::string()};
  draw(&console);
  EXPECT_EQ(console.pending, "a\x11\x10z\nw\a");
}

TEST(Console, TheSummaryInItsColoursThenTheBanner) {
  Console console{true, std::string()};
  show_summary(&console, "File Name          \x11\x10 T\nOutput written to o\n");
  EXPECT_EQ(console.pending,
            "\x1b[97mFile Name          \xe2\x97\x84\xe2\x96\xba T\nOutput written to o\n"
            "\x1b[93m\nDabforge brought to you by Quondrix!\n\x1b[37m ");
}

}  // namespace
