// The text rules that several modules share: case changes, the alias and the
// listed path of an input path, the neutral forms that keep what a table or a
// path holds from changing the generated program, and a name as a screen may
// show it. Case changes touch the single-byte ASCII letters only; every other
// byte, 0x80-0xFF included, is copied unchanged, and the second byte of a
// double-byte character is never touched.
#ifndef DABFORGE_TEXT_TEXT_H
#define DABFORGE_TEXT_TEXT_H

#include <cstddef>
#include <string>

// How the text the system hands over is made of characters, and how it
// spells file names. The system layer fills it once (system/code_page.h).
struct TextConventions {
  bool utf8;  // characters are UTF-8 sequences
  // Otherwise, single bytes and, in a double-byte code page, a lead byte with
  // the byte after it.
  bool lead_byte[256];
  bool double_byte;  // some byte is a lead byte
  // Otherwise, a byte that alone is a control character in the code page, or
  // none of its characters.
  bool control[256];
  // Windows drops the trailing dots and blanks of a name: "T.DBF." opens T.DBF.
  bool drops_trailing_dots_and_blanks;
};

// UTF-8 and names as typed: POSIX.
const TextConventions& utf8_conventions();

inline char lower_ascii(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }
inline char upper_ascii(unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c); }

// True when lead and next are one double-byte character. Every second byte
// of code pages 932, 936, 949 and 950 is 0x40 or more and not 0x7F, so no
// control byte, quote, slash, star, dot or colon is ever taken into one.
inline bool double_byte_pair(unsigned char lead, unsigned char next, const TextConventions& conventions) {
  return conventions.lead_byte[lead] && next >= 0x40 && next != 0x7F;
}

// The neutral form of a byte. The bytes a name may hold in the generated
// code and strings are A-Z, a-z, 0-9, '_', '.' (an alias keeps the dots of
// the base name) and 0x80-0xFF, and stay themselves; any other byte is
// written as '_', one for one, so the names keep their lengths and no name
// can end a comment or a string, start a line or a statement, call or expand
// anything, or end the file.
struct NeutralByteTable {
  char same[256];
  char lower[256];
  char upper[256];
};

constexpr bool xbase_name_byte(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c >= 0x80;
}

constexpr NeutralByteTable make_neutral_bytes() {
  NeutralByteTable table{};
  for (int c = 0; c < 256; ++c) {
    const char neutral = xbase_name_byte(c) ? static_cast<char>(c) : '_';
    table.same[c] = neutral;
    table.lower[c] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : neutral;
    table.upper[c] = c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : neutral;
  }
  return table;
}

inline constexpr NeutralByteTable kNeutralBytes = make_neutral_bytes();

inline char neutral_byte(unsigned char c) { return kNeutralBytes.same[c]; }
inline char lower_neutral_byte(unsigned char c) { return kNeutralBytes.lower[c]; }
inline char upper_neutral_byte(unsigned char c) { return kNeutralBytes.upper[c]; }

std::string to_lower_ascii(const std::string& text, const TextConventions& conventions);
std::string to_upper_ascii(const std::string& text, const TextConventions& conventions);

// The bytes of the first `characters` characters of text: whole UTF-8
// sequences or double-byte characters, a stray byte counting as one. Text
// cut at that length ends with no part of a character.
std::size_t bytes_of_characters(const std::string& text, std::size_t characters, const TextConventions& conventions);

// The characters of text, counted as bytes_of_characters counts them.
std::size_t character_count(const std::string& text, const TextConventions& conventions);

// Where text's whole characters from begin end, taking as many as fit in
// room bytes and end by limit: cut there, it ends with no part of one.
std::size_t end_of_whole_characters(const std::string& text, std::size_t begin, std::size_t limit, std::size_t room,
                                    const TextConventions& conventions);

// The base file name of a DOS or POSIX path, without extension, cut to the
// last whole character within 8 bytes and lower-cased, in its neutral form:
// the alias the fragment reaches the table by.
std::string alias_of(const std::string& path, const TextConventions& conventions);

// The path upper-cased as the summary lists it, in the form the fragment's
// comments hold it: every byte below 0x20 and 0x7F is written as '_', and so
// is a '/' after a '*', so the path can neither end the comment nor start a
// line nor end the file.
std::string listed_path_in_comment(const std::string& path, const TextConventions& conventions);

// The path as a screen is to show it. On a terminal every control character
// (C0, DEL and C1) and every byte that is no part of a character becomes
// '?', one for each control character and one for each stray byte, so a
// name cannot send the terminal commands; anywhere else the bytes as typed.
// In UTF-8 a character is a valid UTF-8 sequence; in an ANSI code page, a
// byte the code page has as a character that is no control, or a lead byte
// with its second byte.
std::string name_as_shown(const std::string& path, bool on_terminal, const TextConventions& conventions);

// Lines of text as a terminal is to show them: each line as name_as_shown
// shows a name on a terminal, the line feeds kept.
std::string lines_as_shown(const std::string& text, const TextConventions& conventions);

#endif
