#include <unistd.h>

#include "system/files.h"
#include "system/terminal.h"

// A POSIX descriptor has no text mode, and a terminal reads ANSI sequences
// and UTF-8 itself: the bytes go out as they are.
bool open_standard_output() { return isatty(STDOUT_FILENO) == 1; }

bool write_standard_output(const char* data, std::size_t size) { return write_all(STDOUT_FILENO, data, size); }
