// The Windows command line: it arrives as UTF-16, split by the C runtime,
// and the run driver gets each argument twice: as ANSI text, which the
// screen and the fragment have always shown, and as the name the file calls
// take, which loses nothing (system/wide_names.h).
#include "system/command_line.h"

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "system/wide_names.h"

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

}  // namespace

WindowsArguments windows_arguments(int argc, wchar_t** argv) {
  WindowsArguments arguments;
  for (int i = 0; i < argc; ++i) {
    arguments.texts.push_back(ansi_text(argv[i]));
    arguments.names.push_back(name_of(argv[i]));
  }
  // "/?" alone is how Windows programs are asked for their usage.
  if (argc == 2 && std::wcscmp(argv[1], L"/?") == 0) arguments.texts[1] = arguments.names[1] = "--help";
  return arguments;
}
