// The colour text screen, mapped onto standard output. Everything written is
// collected and sent with one write at the end of the run. On a terminal the
// colours become ANSI sequences and the code page 437 arrows UTF-8; anywhere
// else the text goes out exactly as composed, with no control sequence.
// A terminal gets no colour when NO_COLOR is set and not empty, and no
// sequence at all when TERM is dumb.
#ifndef DABFORGE_APP_CONSOLE_H
#define DABFORGE_APP_CONSOLE_H

#include <string>

constexpr int kBlack = 0;
constexpr int kLightGrey = 7;
constexpr int kYellow = 14;
constexpr int kBrightWhite = 15;

// Shown before every failure message and after the summary.
constexpr char kBanner[] = "\nDabforge brought to you by Quondrix!\n";

struct Console {
  bool terminal;  // arrows as UTF-8, control bytes in paths shown as '?'
  bool colours;   // SGR sequences, the final reset included
  bool controls;  // clearing the screen and homing the cursor
  std::string pending;
};

// A console for standard output, a terminal or not as the system says, with
// colours and controls as the environment allows.
Console open_console();
// The same without any sequence, for text that is to read as plain text on
// any screen (the usage and the version).
Console open_plain_console();
void set_background(Console* console, int colour);
void set_text_colour(Console* console, int colour);
void clear_screen(Console* console);
void write_text(Console* console, const std::string& text);
// Shows the summary lines in bright white, then the banner in yellow and a
// blank in light grey; the common exit follows.
void show_summary(Console* console, const std::string& lines);
// The bell goes through standard output whatever it is.
void ring_bell(Console* console);
// Restores the terminal's own attributes, sends everything and empties the
// buffer. Returns false if standard output refused the bytes.
bool flush_console(Console* console);

#endif
