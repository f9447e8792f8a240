// The Windows side of system/terminal.h: on a console the screen goes out as
// UTF-16, with escape sequences where the console takes them and console
// calls where it refuses them; anything else gets the plain bytes.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <string>

#include "system/ansi_text_windows.h"
#include "system/files.h"
#include "system/terminal.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#ifndef DISABLE_NEWLINE_AUTO_RETURN
#define DISABLE_NEWLINE_AUTO_RETURN 0x0008
#endif

namespace {

constexpr int kStandardOutput = 1;

HANDLE standard_output_handle() { return reinterpret_cast<HANDLE>(_get_osfhandle(kStandardOutput)); }

// Console text as UTF-16, so it shows the same whatever the console's own
// code page: the arrows as their code points, everything else as ANSI text.
void append_console_text(std::wstring* wide, const std::string& text) {
  std::size_t run = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char32_t arrow = arrow_code_point(text[at]);
    if (arrow == 0) continue;
    append_ansi_text(wide, text.data() + run, at - run);
    *wide += static_cast<wchar_t>(arrow);
    run = at + 1;
  }
  append_ansi_text(wide, text.data() + run, text.size() - run);
}

void append_ascii(std::wstring* wide, const char* text) {
  for (; *text != '\0'; ++text) *wide += static_cast<wchar_t>(*text);
}

// For a console that reads ANSI sequences (Windows 10 and later): the whole
// screen in one write, the sequences as a POSIX terminal gets them.
bool write_with_sequences(HANDLE console, const ScreenPieces& pieces) {
  std::wstring wide;
  for (const ScreenPiece& piece : pieces) {
    if (piece.kind == PieceKind::kText)
      append_console_text(&wide, piece.text);
    else
      append_ascii(&wide, ansi_sequence(piece));
  }
  return write_console_text(console, wide);
}

// The whole buffer blank in the current colours, as the DOS screen clear,
// and the cursor home.
void clear_console(HANDLE console, WORD attributes) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(console, &info)) {
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    const COORD home = {0, 0};
    DWORD done = 0;
    FillConsoleOutputCharacterW(console, L' ', cells, home, &done);
    FillConsoleOutputAttribute(console, attributes, cells, home, &done);
  }
  SetConsoleCursorPosition(console, COORD{0, 0});
}

// For a console that does not read ANSI sequences (before Windows 10): the
// text between the colours and the clearing goes out as it gathers, and
// those become console calls.
bool write_through_console_calls(HANDLE console, const ScreenPieces& pieces) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  const bool known = GetConsoleScreenBufferInfo(console, &info) != 0;
  const WORD original = known ? info.wAttributes : 0;
  WORD attributes = original;
  std::wstring text;
  for (const ScreenPiece& piece : pieces) {
    if (piece.kind == PieceKind::kText) {
      append_console_text(&text, piece.text);
      continue;
    }
    if (piece.kind == PieceKind::kBell) {
      text += L'\a';
      continue;
    }
    // Without the console's attributes there is nothing to set them from.
    if (!known) continue;
    if (!write_console_text(console, text)) return false;
    text.clear();
    if (piece.kind == PieceKind::kClear) {
      clear_console(console, attributes);
    } else {
      attributes = attributes_after(attributes, original, piece);
      SetConsoleTextAttribute(console, attributes);
    }
  }
  return write_console_text(console, text);
}

bool write_plain(const ScreenPieces& pieces) {
  const std::string bytes = plain_bytes(pieces);
  return write_all(kStandardOutput, bytes.data(), bytes.size());
}

}  // namespace

// The C runtime's _isatty says yes for every character device (NUL, a
// serial port, a printer); only a console shows colours and glyphs.
bool open_standard_output() {
  _setmode(kStandardOutput, _O_BINARY);
  const HANDLE console = standard_output_handle();
  DWORD mode = 0;
  return console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode) != 0;
}

bool show_screen(const ScreenPieces& pieces, bool on_terminal) {
  if (!on_terminal) return write_plain(pieces);
  const HANDLE console = standard_output_handle();
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return write_plain(pieces);
  // Line feeds must return to the first column, and the bell must ring.
  const DWORD with_sequences = (mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) &
                               ~static_cast<DWORD>(DISABLE_NEWLINE_AUTO_RETURN);
  if (!SetConsoleMode(console, with_sequences)) {
    SetConsoleMode(console, mode | ENABLE_PROCESSED_OUTPUT);
    const bool sent = write_through_console_calls(console, pieces);
    SetConsoleMode(console, mode);
    return sent;
  }
  const bool sent = write_with_sequences(console, pieces);
  SetConsoleMode(console, mode);
  return sent;
}
