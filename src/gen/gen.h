// The source generator: the names used in the generated xBase text and the
// text itself, composed in memory from a table head and the input path.
#ifndef DABFORGE_GEN_GEN_H
#define DABFORGE_GEN_GEN_H

#include <cstddef>
#include <string>

#include "table/table_header.h"

// Name forms. Case changes touch the ASCII letters only; every other byte,
// 0x80-0xFF included, is copied unchanged.

// The forms of one field's name, built once per descriptor without any
// allocation. The prefix is the lower-case letter for a type of A-Z, the type
// byte itself otherwise, and empty for a type byte of 0, so no NUL is ever
// written. The display name has its first character upper-cased and the rest
// lower-cased; the lower name is all lower-cased.
struct FieldNames {
  char prefix[1];
  std::size_t prefix_length;
  char display[10];
  char lower[10];
  std::size_t name_length;
};

FieldNames field_names(const FieldDescriptor& field);
std::string variable_name(const FieldDescriptor& field);
std::string lower_name(const FieldDescriptor& field);
// The base file name of a DOS or POSIX path, without extension, cut to 8
// characters and lower-cased.
std::string alias_of(const std::string& path);
// The whole path upper-cased.
std::string listed_path(const std::string& path);
std::string to_lower_ascii(const std::string& text);
std::string to_upper_ascii(const std::string& text);

// Composes the whole fragment for the table into *text, which it clears.
void compose_fragment(const TableHead& head, const std::string& input_path, std::string* text);

#endif
