// Plain text helpers for the suites' expectations, written apart from the
// tool's own text rules so that a test never checks the tool against itself.
#ifndef DABFORGE_TESTS_ASCII_TEXT_H
#define DABFORGE_TESTS_ASCII_TEXT_H

#include <string>

inline std::string uppered(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

inline std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Replaces every `from` in *text by `to`; returns how many there were.
inline int replace_all(std::string* text, const std::string& from, const std::string& to) {
  int count = 0;
  for (std::size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
    ++count;
  }
  return count;
}

#endif
