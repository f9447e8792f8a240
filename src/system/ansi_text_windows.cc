// ANSI text to the UTF-16 a Windows console takes, and its write there, for
// the screen, the waiting line and a fragment written to a console. Windows
// only.
#include "system/ansi_text_windows.h"

#include <windows.h>

#include "system/files.h"

// The paths in the text are bytes in the ANSI code page, as the C runtime
// handed the command line over.
void append_ansi_text(std::wstring* wide, const char* data, std::size_t size) {
  if (size == 0) return;
  const int count = MultiByteToWideChar(CP_ACP, 0, data, static_cast<int>(size), nullptr, 0);
  if (count <= 0) return;
  const std::size_t start = wide->size();
  wide->resize(start + static_cast<std::size_t>(count));
  MultiByteToWideChar(CP_ACP, 0, data, static_cast<int>(size), &(*wide)[start], count);
}

bool write_console_text(HANDLE console, const std::wstring& wide) {
  const wchar_t* text = wide.data();
  std::size_t left = wide.size();
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(left > kLargestTransfer ? kLargestTransfer : left);
    DWORD wrote = 0;
    if (!WriteConsoleW(console, text, chunk, &wrote, nullptr) || wrote == 0) return false;
    text += wrote;
    left -= wrote;
  }
  return true;
}
