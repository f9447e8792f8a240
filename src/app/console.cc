#include "app/console.h"

#include <cstdlib>
#include <cstring>

#include "system/terminal.h"

namespace {

// The 16-colour palette index as the SGR parameter of a text colour.
const char* text_sequence(int colour) {
  static const char* const kSequences[16] = {
      "\x1b[30m", "\x1b[34m", "\x1b[32m", "\x1b[36m", "\x1b[31m", "\x1b[35m", "\x1b[33m", "\x1b[37m",
      "\x1b[90m", "\x1b[94m", "\x1b[92m", "\x1b[96m", "\x1b[91m", "\x1b[95m", "\x1b[93m", "\x1b[97m"};
  return kSequences[colour & 15];
}

const char* background_sequence(int colour) {
  static const char* const kSequences[16] = {
      "\x1b[40m",  "\x1b[44m",  "\x1b[42m",  "\x1b[46m",  "\x1b[41m",  "\x1b[45m",
      "\x1b[43m",  "\x1b[47m",  "\x1b[100m", "\x1b[104m", "\x1b[102m", "\x1b[106m",
      "\x1b[101m", "\x1b[105m", "\x1b[103m", "\x1b[107m"};
  return kSequences[colour & 15];
}

// Code page 437 shows 0x11 and 0x10 as these arrows.
const char kLeftArrow[] = "\xe2\x97\x84";   // U+25C4
const char kRightArrow[] = "\xe2\x96\xba";  // U+25BA

// The conventions of no-color.org and of terminfo's "dumb" entry.
bool colour_refused() {
  const char* no_colour = std::getenv("NO_COLOR");
  return no_colour != nullptr && no_colour[0] != '\0';
}

bool dumb_terminal() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strcmp(term, "dumb") == 0;
}

}  // namespace

Console open_console() {
  const bool terminal = open_standard_output();
  const bool sequences = terminal && !dumb_terminal();
  return Console{terminal, sequences && !colour_refused(), sequences, std::string()};
}

Console open_plain_console() { return Console{open_standard_output(), false, false, std::string()}; }

void set_background(Console* console, int colour) {
  if (console->colours) console->pending += background_sequence(colour);
}

void set_text_colour(Console* console, int colour) {
  if (console->colours) console->pending += text_sequence(colour);
}

void clear_screen(Console* console) {
  if (console->controls) console->pending += "\x1b[2J\x1b[H";
}

void write_text(Console* console, const std::string& text) {
  if (!console->terminal) {
    console->pending += text;
    return;
  }
  for (char c : text) {
    if (c == '\x11')
      console->pending += kLeftArrow;
    else if (c == '\x10')
      console->pending += kRightArrow;
    else
      console->pending += c;
  }
}

void show_summary(Console* console, const std::string& lines) {
  set_text_colour(console, kBrightWhite);
  write_text(console, lines);
  set_text_colour(console, kYellow);
  write_text(console, kBanner);
  set_text_colour(console, kLightGrey);
  write_text(console, " ");
}

void ring_bell(Console* console) { console->pending += '\a'; }

bool flush_console(Console* console) {
  if (console->colours) console->pending += "\x1b[0m";
  const bool sent = write_standard_output(console->pending.data(), console->pending.size());
  console->pending.clear();
  return sent;
}
