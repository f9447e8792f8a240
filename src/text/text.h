// The text rules that several modules share: case changes, the alias and the
// listed path of an input path, and a name as a screen may show it. Case
// changes touch the ASCII letters only; every other byte, 0x80-0xFF included,
// is copied unchanged.
#ifndef DABFORGE_TEXT_TEXT_H
#define DABFORGE_TEXT_TEXT_H

#include <string>

inline char lower_ascii(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }
inline char upper_ascii(unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c); }

std::string to_lower_ascii(const std::string& text);
std::string to_upper_ascii(const std::string& text);

// The base file name of a DOS or POSIX path, without extension, cut to 8
// characters and lower-cased: the alias the fragment reaches the table by.
std::string alias_of(const std::string& path);

// The whole path upper-cased, as the fragment and the summary list it.
std::string listed_path(const std::string& path);

// The path as a screen is to show it: on a terminal every byte below 0x20
// and 0x7F becomes '?', as ls shows them, so a name cannot send the terminal
// commands; anywhere else the bytes as typed.
std::string name_as_shown(const std::string& path, bool on_terminal);

#endif
