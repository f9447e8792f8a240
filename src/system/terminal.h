// Standard output as the screen, the one place the console meets the system.
// The console composes ANSI sequences and UTF-8 arrows; this layer gets them
// onto whatever standard output is, and leaves a terminal as it found it.
#ifndef DABFORGE_SYSTEM_TERMINAL_H
#define DABFORGE_SYSTEM_TERMINAL_H

#include <cstddef>

// Puts standard output in binary mode, so a pipe or a file gets exactly the
// bytes written, and tells whether it is a terminal.
bool open_standard_output();

// Sends all size bytes to standard output. On a terminal that cannot read
// ANSI sequences itself, the layer carries out the ones the console composes
// (colours, erase display, cursor home). False if standard output refused.
bool write_standard_output(const char* data, std::size_t size);

#endif
