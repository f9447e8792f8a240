// The POSIX side of system/terminal.h: standard output is a terminal when
// isatty says so, and the screen goes out in one write.
#include <unistd.h>

#include <string>

#include "system/files.h"
#include "system/terminal.h"

// A POSIX descriptor has no text mode, and a terminal reads ANSI sequences
// and UTF-8 itself.
bool open_standard_output() { return isatty(STDOUT_FILENO) == 1; }

bool show_screen(const ScreenPieces& pieces, bool on_terminal) {
  const std::string bytes = screen_bytes(pieces, on_terminal);
  return write_all(STDOUT_FILENO, bytes.data(), bytes.size());
}
