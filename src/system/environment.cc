// The one read of the environment (system/environment.h), the same on every
// platform: NO_COLOR and TERM, nothing else.
#include "system/environment.h"

#include <cstdlib>
#include <cstring>

ScreenWishes screen_wishes() {
  const char* no_colour = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  return ScreenWishes{no_colour != nullptr && no_colour[0] != '\0', term != nullptr && std::strcmp(term, "dumb") == 0};
}
