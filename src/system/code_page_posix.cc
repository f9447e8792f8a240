// The POSIX side of system/code_page.h: the text of paths and of the screen
// is UTF-8.
#include "system/code_page.h"

// Paths are bytes, shown as UTF-8 as the terminals of today read them; a
// name is opened as typed.
TextConventions system_text_conventions() { return utf8_conventions(); }
