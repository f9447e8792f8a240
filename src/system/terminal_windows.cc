#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstring>
#include <string>

#include "system/files.h"
#include "system/terminal.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#ifndef DISABLE_NEWLINE_AUTO_RETURN
#define DISABLE_NEWLINE_AUTO_RETURN 0x0008
#endif

namespace {

constexpr int kStandardOutput = 1;
constexpr unsigned kLargestWrite = 1u << 20;

// The console composes code page 437's 0x11 and 0x10 as these UTF-8 arrows.
struct Glyph {
  const char* utf8;
  wchar_t wide;
};
constexpr Glyph kGlyphs[] = {{"\xe2\x97\x84", 0x25C4}, {"\xe2\x96\xba", 0x25BA}};
constexpr std::size_t kGlyphLength = 3;

// One "ESC [ parameters final" sequence as the console composes them.
struct Sequence {
  std::size_t length;
  char final_byte;
  int count;
  int parameters[4];
};

const Glyph* glyph_at(const char* data, std::size_t size) {
  if (size < kGlyphLength) return nullptr;
  for (const Glyph& glyph : kGlyphs)
    if (std::memcmp(data, glyph.utf8, kGlyphLength) == 0) return &glyph;
  return nullptr;
}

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

// Console text as UTF-16, so it shows the same whatever the console's own
// code page: the arrows by their UTF-8 bytes, everything else as ANSI text.
std::wstring wide_text(const char* data, std::size_t size) {
  std::wstring wide;
  std::size_t run = 0;
  for (std::size_t at = 0; at < size;) {
    const Glyph* glyph = glyph_at(data + at, size - at);
    if (glyph == nullptr) {
      ++at;
      continue;
    }
    append_ansi_text(&wide, data + run, at - run);
    wide += glyph->wide;
    at += kGlyphLength;
    run = at;
  }
  append_ansi_text(&wide, data + run, size - run);
  return wide;
}

bool write_console_text(HANDLE console, const char* data, std::size_t size) {
  const std::wstring wide = wide_text(data, size);
  const wchar_t* text = wide.data();
  std::size_t left = wide.size();
  while (left > 0) {
    const DWORD chunk = left > kLargestWrite ? kLargestWrite : static_cast<DWORD>(left);
    DWORD wrote = 0;
    if (!WriteConsoleW(console, text, chunk, &wrote, nullptr) || wrote == 0) return false;
    text += wrote;
    left -= wrote;
  }
  return true;
}

// Reads "ESC [ n;n... final" at data; false when the bytes are not one.
bool read_sequence(const char* data, std::size_t size, Sequence* sequence) {
  if (size < 3 || data[0] != '\x1b' || data[1] != '[') return false;
  *sequence = Sequence{0, 0, 0, {0, 0, 0, 0}};
  std::size_t at = 2;
  if (data[at] >= '0' && data[at] <= ';') sequence->count = 1;
  for (; at < size && data[at] >= '0' && data[at] <= ';'; ++at) {
    if (data[at] == ';') {
      ++sequence->count;
      continue;
    }
    if (data[at] > '9') return false;
    if (sequence->count > 4) continue;
    int* value = &sequence->parameters[sequence->count - 1];
    if (*value < 10000) *value = *value * 10 + (data[at] - '0');
  }
  if (at >= size || data[at] < 0x40 || data[at] > 0x7e) return false;
  sequence->final_byte = data[at];
  sequence->length = at + 1;
  if (sequence->count > 4) sequence->count = 4;
  return true;
}

// ANSI numbers its colours red 1, green 2, blue 4; the console blue 1,
// green 2, red 4.
WORD console_colour(int ansi) {
  return static_cast<WORD>((ansi & 1 ? FOREGROUND_RED : 0) | (ansi & 2 ? FOREGROUND_GREEN : 0) |
                           (ansi & 4 ? FOREGROUND_BLUE : 0));
}

WORD with_text(WORD attributes, WORD colour) { return static_cast<WORD>((attributes & ~0x0F) | colour); }
WORD with_background(WORD attributes, WORD colour) {
  return static_cast<WORD>((attributes & ~0xF0) | (colour << 4));
}

// One SGR parameter applied to the console attributes; 0 gives back the
// attributes the console had before the run.
WORD apply_sgr(WORD attributes, WORD original, int code) {
  if (code == 0) return original;
  if (code >= 30 && code <= 37) return with_text(attributes, console_colour(code - 30));
  if (code >= 90 && code <= 97) return with_text(attributes, console_colour(code - 90) | FOREGROUND_INTENSITY);
  if (code >= 40 && code <= 47) return with_background(attributes, console_colour(code - 40));
  if (code >= 100 && code <= 107)
    return with_background(attributes, console_colour(code - 100) | FOREGROUND_INTENSITY);
  return attributes;
}

// The whole buffer blank in the current colours, as the DOS screen clear.
void clear_console(HANDLE console, WORD attributes) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(console, &info)) return;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  const COORD home = {0, 0};
  DWORD done = 0;
  FillConsoleOutputCharacterW(console, L' ', cells, home, &done);
  FillConsoleOutputAttribute(console, attributes, cells, home, &done);
}

void carry_out(HANDLE console, const Sequence& sequence, WORD original, WORD* attributes) {
  if (sequence.final_byte == 'm') {
    if (sequence.count == 0) *attributes = original;
    for (int i = 0; i < sequence.count; ++i) *attributes = apply_sgr(*attributes, original, sequence.parameters[i]);
    SetConsoleTextAttribute(console, *attributes);
  } else if (sequence.final_byte == 'J' && sequence.count == 1 && sequence.parameters[0] == 2) {
    clear_console(console, *attributes);
  } else if (sequence.final_byte == 'H') {
    SetConsoleCursorPosition(console, COORD{0, 0});
  }
}

// For a console that does not read ANSI sequences (before Windows 10): the
// text goes out between the sequences, which become console calls.
bool write_through_console_calls(HANDLE console, const char* data, std::size_t size) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(console, &info)) return write_console_text(console, data, size);
  const WORD original = info.wAttributes;
  WORD attributes = original;
  std::size_t run = 0;
  for (std::size_t at = 0; at < size;) {
    Sequence sequence;
    if (data[at] != '\x1b' || !read_sequence(data + at, size - at, &sequence)) {
      ++at;
      continue;
    }
    if (!write_console_text(console, data + run, at - run)) return false;
    carry_out(console, sequence, original, &attributes);
    at += sequence.length;
    run = at;
  }
  return write_console_text(console, data + run, size - run);
}

}  // namespace

bool open_standard_output() {
  _setmode(kStandardOutput, _O_BINARY);
  return _isatty(kStandardOutput) != 0;
}

bool write_standard_output(const char* data, std::size_t size) {
  const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(kStandardOutput));
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return write_all(kStandardOutput, data, size);
  // Line feeds must return to the first column, and the bell must ring.
  const DWORD with_sequences =
      (mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) & ~DISABLE_NEWLINE_AUTO_RETURN;
  if (!SetConsoleMode(console, with_sequences)) {
    SetConsoleMode(console, mode | ENABLE_PROCESSED_OUTPUT);
    const bool sent = write_through_console_calls(console, data, size);
    SetConsoleMode(console, mode);
    return sent;
  }
  const bool sent = write_console_text(console, data, size);
  SetConsoleMode(console, mode);
  return sent;
}
