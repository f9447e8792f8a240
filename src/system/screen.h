// The screen as the console hands it to the terminal layer: a list of plain
// pieces, each rendered by the platform in its own way. This part is the
// same on every platform and calls nothing: the ANSI rendering of a POSIX
// terminal (and of a Windows console that reads sequences), the plain bytes
// of anything that is not a terminal, and the console attributes of a
// Windows console that does not.
#ifndef DABFORGE_SYSTEM_SCREEN_H
#define DABFORGE_SYSTEM_SCREEN_H

#include <cstdint>
#include <string>
#include <vector>

enum class PieceKind {
  kTextColour,  // colour: the 16-colour palette index (IBM PC order)
  kBackground,  // colour: as above
  kClear,       // the whole screen blank in the current colours, cursor home
  kText,        // text: code page 437's 0x11 and 0x10 stand for the arrows
  kBell,
  kRestore,  // the terminal's own attributes again
};

struct ScreenPiece {
  PieceKind kind;
  int colour;
  std::string text;
};

using ScreenPieces = std::vector<ScreenPiece>;

// What a terminal is sent: colours as SGR sequences, the clearing as erase
// display and cursor home, the arrows as UTF-8.
std::string terminal_bytes(const ScreenPieces& pieces);

// What anything else gets: the text and the bell exactly as composed, with
// no control sequence.
std::string plain_bytes(const ScreenPieces& pieces);

// The bytes a POSIX descriptor is sent: terminal_bytes on a terminal,
// plain_bytes anywhere else.
std::string screen_bytes(const ScreenPieces& pieces, bool on_terminal);

// The ANSI sequence of a piece other than text ("" for text), for a
// renderer that handles the text itself.
const char* ansi_sequence(const ScreenPiece& piece);

// The arrows as the code points a wide-character console shows (U+25C4,
// U+25BA); 0 for every other byte.
char32_t arrow_code_point(char c);

// The console attributes after a colour or restore piece, from the current
// ones and those the console had before the run. The palette index is the
// console's own colour number, so it goes in as it is.
std::uint16_t attributes_after(std::uint16_t current, std::uint16_t original, const ScreenPiece& piece);

#endif
