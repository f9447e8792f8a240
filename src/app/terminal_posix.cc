#include <cerrno>

#include <unistd.h>

#include "app/terminal.h"

// A POSIX descriptor has no text mode, and a terminal reads ANSI sequences
// and UTF-8 itself: the bytes go out as they are.
bool open_standard_output() { return isatty(STDOUT_FILENO) == 1; }

bool write_standard_output(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t wrote = write(STDOUT_FILENO, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}
