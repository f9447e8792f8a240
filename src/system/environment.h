// What the environment asks of the screen. The one place the tool reads an
// environment variable; the same on every platform.
#ifndef DABFORGE_SYSTEM_ENVIRONMENT_H
#define DABFORGE_SYSTEM_ENVIRONMENT_H

// The conventions of no-color.org and of terminfo's "dumb" entry.
struct ScreenWishes {
  bool no_colour;  // NO_COLOR is set and not empty
  bool dumb;       // TERM is "dumb": no control sequence at all
};

ScreenWishes screen_wishes();

#endif
