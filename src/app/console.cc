/*
 * Drawing calls only append pieces to the console's list, and nothing is sent until flush_console.
 * The flags fixed at opening decide which calls leave a piece, so callers draw the same way for
 * any output.
 */
#include "app/console.h"

#include "system/environment.h"
#include "system/terminal.h"

namespace {

void add_piece(Console* console, PieceKind kind, int colour) {
  console->pieces.push_back(ScreenPiece{kind, colour, std::string()});
}

}  // namespace

Console open_console() {
  const bool terminal = open_standard_output();
  const ScreenWishes wishes = screen_wishes();
  // Both flags start from this one, so colours is never set without controls.
  const bool sequences = terminal && !wishes.dumb;
  return Console{terminal, sequences && !wishes.no_colour, sequences, ScreenPieces()};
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
  // Only the last piece is checked: "a", a colour, "b" makes three pieces with colours on, but one
  // "ab" with them off.
  if (pieces.empty() || pieces.back().kind != PieceKind::kText) pieces.push_back(ScreenPiece{PieceKind::kText, 0, ""});
  pieces.back().text += text;
}

void ring_bell(Console* console) { add_piece(console, PieceKind::kBell, 0); }

bool flush_console(Console* console) {
  if (console->colours) add_piece(console, PieceKind::kRestore, 0);
  const bool sent = show_screen(console->pieces, console->terminal);
  // Emptied even when sending failed, so a later flush does not repeat old pieces.
  console->pieces.clear();
  return sent;
}
