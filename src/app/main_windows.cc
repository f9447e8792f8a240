// The Windows entry: wmain takes the command line as UTF-16.
#include <string>
#include <vector>

#include "app/run.h"
#include "system/command_line.h"

// The argument vector is the C runtime's split of the command line and no
// more: a wildcard stays the argument it was typed as, as on a POSIX exec.
// The start-up code reads this switch before wmain.
extern "C" {
int _dowildcard = 0;
}

namespace {

std::vector<char*> vector_of(std::vector<std::string>* strings) {
  std::vector<char*> pointers;
  for (std::string& s : *strings) pointers.push_back(&s[0]);
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  WindowsArguments arguments = windows_arguments(argc, argv);
  std::vector<char*> text_vector = vector_of(&arguments.texts);
  std::vector<char*> name_vector = vector_of(&arguments.names);
  return run(argc, text_vector.data(), name_vector.data());
}
