// Standard output as the screen, the one place the console meets the system.
// The console hands over what to show as a list of pieces (system/screen.h);
// this layer shows them on whatever standard output is, in the way that
// output takes them, and leaves a terminal as it found it.
#ifndef DABFORGE_SYSTEM_TERMINAL_H
#define DABFORGE_SYSTEM_TERMINAL_H

#include "system/screen.h"

// Puts standard output in binary mode, so a pipe or a file gets exactly the
// bytes written, and tells whether it is a terminal: on Windows a console,
// not any other character device.
bool open_standard_output();

// Shows the whole screen with one write where the output allows it: on a
// terminal its colours, clearing and arrows, anywhere else the plain bytes.
// on_terminal is what open_standard_output said. False if standard output
// refused.
bool show_screen(const ScreenPieces& pieces, bool on_terminal);

#endif
