// The standard names of one field that the generated xBase text uses: where
// a name needs no other spelling (gen/spellings.h), it is written so.
#ifndef DABFORGE_GEN_NAMES_H
#define DABFORGE_GEN_NAMES_H

#include <cstddef>
#include <cstdint>

#include "table/table_header.h"
#include "text/text.h"

// The standard names of one field, built once per field without any
// allocation. The prefix is the lower-case letter for a type of A-Z, the type
// byte itself otherwise, and none for a type byte of 0, so no NUL is ever
// written. The lower name is the name all lower-cased; the variable name is
// the prefix, the initial (the name's first character upper-cased) and the
// rest of the lower name. Case changes touch the single-byte ASCII letters
// only, never the second byte of a double-byte character. Every one of them
// is neutral: in the prefix, the names and the type byte of the structure array,
// a byte an xBase name cannot hold is '_' (text/text.h), so no table can
// change the structure of the fragment.
struct FieldNames {
  char prefix;
  std::size_t prefix_length;  // 0 or 1
  char initial;               // meaningful when name_length > 0
  char lower[10];
  std::size_t name_length;
  std::uint8_t type;  // as the structure array lists it; 0 stays 0
};

FieldNames field_names(const FieldDescriptor& field, const TextConventions& conventions);

#endif
