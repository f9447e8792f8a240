// Text in the ANSI code page as a Windows console takes it: UTF-16, so it
// shows the same whatever the console's own code page. Windows only.
#ifndef DABFORGE_SYSTEM_ANSI_TEXT_WINDOWS_H
#define DABFORGE_SYSTEM_ANSI_TEXT_WINDOWS_H

#include <windows.h>

#include <cstddef>
#include <string>

// Appends size bytes of ANSI text at data to *wide; nothing if they cannot
// be converted.
void append_ansi_text(std::wstring* wide, const char* data, std::size_t size);

// Writes the whole of wide to a console, in calls of at most
// kLargestTransfer characters; false when the console refuses one or takes
// nothing.
bool write_console_text(HANDLE console, const std::wstring& wide);

#endif
