// The Windows command line as the run driver takes it.
#ifndef DABFORGE_SYSTEM_COMMAND_LINE_H
#define DABFORGE_SYSTEM_COMMAND_LINE_H

#include <string>
#include <vector>

// Each argument twice: as ANSI text, for the screen and the fragment, and as
// the UTF-8 name the file calls take. "/?" alone reads as "--help".
struct WindowsArguments {
  std::vector<std::string> texts;
  std::vector<std::string> names;
};

WindowsArguments windows_arguments(int argc, wchar_t** argv);

#endif
