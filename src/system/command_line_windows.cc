// The Windows entry: the command line arrives as UTF-16, split by the C
// runtime, and the run driver gets each argument twice: as ANSI text, which
// the screen and the fragment have always shown, and as the name the file
// calls take, which loses nothing (system/wide_names.h).
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "app/run.h"
#include "system/wide_names.h"

// The argument vector is the C runtime's split of the command line and no
// more: a wildcard stays the argument it was typed as, as on a POSIX exec.
// The start-up code reads this switch before wmain.
extern "C" {
int _dowildcard = 0;
}

namespace {

// The argument in the ANSI code page, as the narrow command line had it,
// except that a character the code page lacks becomes '?': a best-fit
// substitute (L for Ł) would show another name as if it were the one typed.
// A UTF-8 code page lacks no character and takes neither flag nor default.
std::string ansi_text(const wchar_t* argument) {
  const int length = static_cast<int>(std::wcslen(argument));
  if (length == 0) return std::string();
  const bool utf8 = GetACP() == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* fallback = utf8 ? nullptr : "?";
  const int size = WideCharToMultiByte(CP_ACP, flags, argument, length, nullptr, 0, fallback, nullptr);
  if (size <= 0) return std::string();
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, flags, argument, length, &text[0], size, fallback, nullptr);
  return text;
}

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 code units");

std::string name_of(const wchar_t* argument) {
  return utf8_of_utf16(reinterpret_cast<const char16_t*>(argument), std::wcslen(argument));
}

std::vector<char*> vector_of(std::vector<std::string>* strings) {
  std::vector<char*> pointers;
  for (std::string& s : *strings) pointers.push_back(&s[0]);
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> texts, names;
  for (int i = 0; i < argc; ++i) {
    texts.push_back(ansi_text(argv[i]));
    names.push_back(name_of(argv[i]));
  }
  // "/?" alone is how Windows programs are asked for their usage.
  if (argc == 2 && std::wcscmp(argv[1], L"/?") == 0) texts[1] = names[1] = "--help";
  std::vector<char*> text_vector = vector_of(&texts);
  std::vector<char*> name_vector = vector_of(&names);
  return run(argc, text_vector.data(), name_vector.data());
}
