// The colour text screen, mapped onto standard output. Everything shown is
// collected as a list of pieces and handed to the terminal layer at the end
// of the run, which shows it with one write: on a terminal in its colours
// with the code page 437 arrows, anywhere else as the plain text composed.
// A terminal gets no colour when NO_COLOR is set and not empty, and neither
// colour nor clearing when TERM is dumb.
#ifndef DABFORGE_APP_CONSOLE_H
#define DABFORGE_APP_CONSOLE_H

#include <string>

#include "system/screen.h"

constexpr int kBlack = 0;
constexpr int kLightGrey = 7;
constexpr int kYellow = 14;
constexpr int kBrightWhite = 15;

struct Console {
  bool terminal;  // arrows as glyphs, control bytes in paths shown as '?'
  bool colours;   // colours, and the terminal's own attributes at the end
  bool controls;  // clearing the screen and homing the cursor
  ScreenPieces pieces;  // what is to be shown, in order
};

// A console for standard output, a terminal or not as the system says, with
// colours and controls as the environment allows.
Console open_console();
// The same without colour or clearing, for text that is to read as plain
// text on any screen (the usage and the version).
Console open_plain_console();
void set_background(Console* console, int colour);
void set_text_colour(Console* console, int colour);
void clear_screen(Console* console);
void write_text(Console* console, const std::string& text);
// The bell goes through standard output whatever it is.
void ring_bell(Console* console);
// Restores the terminal's own attributes, shows everything and empties the
// screen. Returns false if standard output refused the bytes.
bool flush_console(Console* console);

#endif
