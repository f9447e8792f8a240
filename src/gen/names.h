// The forms of one field's name that the generated xBase text uses.
#ifndef DABFORGE_GEN_NAMES_H
#define DABFORGE_GEN_NAMES_H

#include <cstddef>
#include <cstdint>

#include "table/table_header.h"
#include "text/text.h"

// The forms of one field's name, built once per field without any
// allocation. The prefix is the lower-case letter for a type of A-Z, the type
// byte itself otherwise, and empty for a type byte of 0, so no NUL is ever
// written. The display name has its first character upper-cased and the rest
// lower-cased; the lower name is all lower-cased. Case changes touch the
// single-byte ASCII letters only, never the second byte of a double-byte
// character. Every form is neutral: in the prefix, the names and the type
// byte of the structure array, a byte an xBase name cannot hold is '_'
// (text/text.h), so no table can change the structure of the fragment.
struct FieldNames {
  char prefix[1];
  std::size_t prefix_length;
  char display[10];
  char lower[10];
  std::size_t name_length;
  std::uint8_t type;  // as the structure array lists it; 0 stays 0
};

FieldNames field_names(const FieldDescriptor& field, const TextConventions& conventions);

#endif
