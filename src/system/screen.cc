// The screen pieces rendered without a call to the system (system/screen.h):
// the bytes a terminal or anything else is sent, and the arrows and console
// attributes the Windows console layer uses.
#include "system/screen.h"

namespace {

// The palette index as the SGR parameter of a text colour and a background.
// ANSI numbers its colours red 1, green 2, blue 4; the palette blue 1,
// green 2, red 4.
const char* const kTextSequences[16] = {
    "\x1b[30m", "\x1b[34m", "\x1b[32m", "\x1b[36m", "\x1b[31m", "\x1b[35m", "\x1b[33m", "\x1b[37m",
    "\x1b[90m", "\x1b[94m", "\x1b[92m", "\x1b[96m", "\x1b[91m", "\x1b[95m", "\x1b[93m", "\x1b[97m"};
// Same order as the text table, each parameter 10 higher: index 9 is 94 there and 104 here.
const char* const kBackgroundSequences[16] = {
    "\x1b[40m",  "\x1b[44m",  "\x1b[42m",  "\x1b[46m",  "\x1b[41m",  "\x1b[45m",  "\x1b[43m",  "\x1b[47m",
    "\x1b[100m", "\x1b[104m", "\x1b[102m", "\x1b[106m", "\x1b[101m", "\x1b[105m", "\x1b[103m", "\x1b[107m"};

// Code page 437 shows 0x11 and 0x10 as these arrows.
const char kLeftArrowUtf8[] = "\xe2\x97\x84";   // U+25C4
const char kRightArrowUtf8[] = "\xe2\x96\xba";  // U+25BA

// Every byte but the two arrows passes through as it is, control bytes included.
void append_with_utf8_arrows(std::string* out, const std::string& text) {
  for (char c : text) {
    if (c == '\x11')
      *out += kLeftArrowUtf8;
    else if (c == '\x10')
      *out += kRightArrowUtf8;
    else
      *out += c;
  }
}

// Replaces the low four bits only: 0x01F7 with colour 14 becomes 0x01FE.
std::uint16_t with_text(std::uint16_t attributes, int colour) {
  return static_cast<std::uint16_t>((attributes & ~0x0F) | (colour & 15));
}

std::uint16_t with_background(std::uint16_t attributes, int colour) {
  return static_cast<std::uint16_t>((attributes & ~0xF0) | ((colour & 15) << 4));
}

}  // namespace

// The result points to constant storage, so it outlives the piece and is not to be freed.
const char* ansi_sequence(const ScreenPiece& piece) {
  switch (piece.kind) {
    case PieceKind::kTextColour:
      return kTextSequences[piece.colour & 15];
    case PieceKind::kBackground:
      return kBackgroundSequences[piece.colour & 15];
    case PieceKind::kClear:
      // Erasing the display does not move the cursor, so the move home has to be sent as well.
      return "\x1b[2J\x1b[H";
    case PieceKind::kBell:
      return "\a";
    case PieceKind::kRestore:
      return "\x1b[0m";
    case PieceKind::kText:
      break;
  }
  return "";
}

std::string terminal_bytes(const ScreenPieces& pieces) {
  std::string out;
  for (const ScreenPiece& piece : pieces) {
    if (piece.kind == PieceKind::kText)
      append_with_utf8_arrows(&out, piece.text);
    else
      out += ansi_sequence(piece);
  }
  return out;
}

std::string plain_bytes(const ScreenPieces& pieces) {
  std::string out;
  for (const ScreenPiece& piece : pieces) {
    if (piece.kind == PieceKind::kText)
      out += piece.text;
    else if (piece.kind == PieceKind::kBell)
      out += '\a';
  }
  return out;
}

std::string screen_bytes(const ScreenPieces& pieces, bool on_terminal) {
  return on_terminal ? terminal_bytes(pieces) : plain_bytes(pieces);
}

char32_t arrow_code_point(char c) {
  if (c == '\x11') return 0x25C4;
  if (c == '\x10') return 0x25BA;
  return 0;
}

std::uint16_t attributes_after(std::uint16_t current, std::uint16_t original, const ScreenPiece& piece) {
  switch (piece.kind) {
    case PieceKind::kTextColour:
      return with_text(current, piece.colour);
    case PieceKind::kBackground:
      return with_background(current, piece.colour);
    // Takes back the whole value, higher bits included, whatever colours came between.
    case PieceKind::kRestore:
      return original;
    default:
      return current;
  }
}
