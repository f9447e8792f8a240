#include "app/console.h"

#include <cstdlib>
#include <cstring>

#include "system/terminal.h"

namespace {

// The conventions of no-color.org and of terminfo's "dumb" entry.
bool colour_refused() {
  const char* no_colour = std::getenv("NO_COLOR");
  return no_colour != nullptr && no_colour[0] != '\0';
}

bool dumb_terminal() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strcmp(term, "dumb") == 0;
}

void add_piece(Console* console, PieceKind kind, int colour) {
  console->pieces.push_back(ScreenPiece{kind, colour, std::string()});
}

}  // namespace

Console open_console() {
  const bool terminal = open_standard_output();
  const bool sequences = terminal && !dumb_terminal();
  return Console{terminal, sequences && !colour_refused(), sequences, ScreenPieces()};
}

Console open_plain_console() { return Console{open_standard_output(), false, false, ScreenPieces()}; }

void set_background(Console* console, int colour) {
  if (console->colours) add_piece(console, PieceKind::kBackground, colour);
}

void set_text_colour(Console* console, int colour) {
  if (console->colours) add_piece(console, PieceKind::kTextColour, colour);
}

void clear_screen(Console* console) {
  if (console->controls) add_piece(console, PieceKind::kClear, 0);
}

// Text written in a row stays one piece.
void write_text(Console* console, const std::string& text) {
  ScreenPieces& pieces = console->pieces;
  if (pieces.empty() || pieces.back().kind != PieceKind::kText) pieces.push_back(ScreenPiece{PieceKind::kText, 0, ""});
  pieces.back().text += text;
}

void ring_bell(Console* console) { add_piece(console, PieceKind::kBell, 0); }

bool flush_console(Console* console) {
  if (console->colours) add_piece(console, PieceKind::kRestore, 0);
  const bool sent = show_screen(console->pieces, console->terminal);
  console->pieces.clear();
  return sent;
}
