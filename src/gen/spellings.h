// How every name of a table is spelled in the fragment, decided in one pass
// over the table: the alias, each field's variable and whether it is written
// m->, how each field is reached (by name or by position), and each
// structure-array name. A name is compared as the compiler reads it: trimmed
// of blanks, tabs and line feeds as Harbour trims a field name, its case
// ignored by the characters of the code page (a second byte of a double-byte
// character is never folded), and an identifier by its first 10 characters,
// as Clipper keeps them. An ordinary table is one where every spelling is the
// standard one of gen/names.h.
#ifndef DABFORGE_GEN_SPELLINGS_H
#define DABFORGE_GEN_SPELLINGS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "table/table_header.h"
#include "text/text.h"

// Width of the name columns in assignments and in the structure array, and
// the most characters Clipper tells an identifier by.
constexpr std::size_t kNameColumn = 10;

// What a field's spelling departs from the standard names in.
enum SpellingFlag : std::uint8_t {
  kThroughMemvar = 1,   // the variable is written m->variable where it is read or assigned
  kByPosition = 2,      // reached as alias->(fieldget(n)) and alias->(fieldput(n, ...))
  kVariableOther = 4,   // the variable is Respelling::variable, not the standard one
  kListedByCodes = 8,   // the structure-array name is Respelling::listed
  kHasRespelling = kVariableOther | kListedByCodes,
};

// One field as every section writes it: the standard names laid out so that
// a 16-byte block copied from the prefix (or, with no prefix, from the name)
// with the initial put in gives the variable, "cName     ", and one copied
// from the name gives the name padded with blanks to the name column. The
// length sits right after the initial, where it is aligned without padding.
struct FieldLine {
  char prefix;
  char lower[kNameColumn];
  char initial;  // the variable's first character after the prefix
  std::uint16_t length;
  std::uint8_t prefix_length;  // 0 or 1
  std::uint8_t name_length;
  std::uint8_t type;
  std::uint8_t decimals;
  std::uint8_t spelling;  // SpellingFlag bits; 0 for the standard spelling
};

// The bytes of a field's spelling that the standard names do not hold, for a
// field whose spelling has kVariableOther or kListedByCodes.
struct Respelling {
  std::string variable;  // as declared
  std::string listed;    // the structure array's name, quotes and codes included
};

struct TableSpellings {
  std::string alias;  // as written before "->"
  bool alias_changed;  // the fragment's head then names it
  bool array_through_memvar;  // a field is named ADBF: m->aDbf
  std::size_t field_count;
  FieldLine lines[kMaxDescriptors];
  std::size_t spelled_count;  // lines whose spelling is not 0
  // One for each field whose spelling has kHasRespelling, in field order.
  std::vector<Respelling> respellings;
  // The screen line naming what is written another way and why, and the
  // fields whose lines cannot compile; line feed included, empty when none.
  std::string screen_line;
};

// Decides every spelling of the table, whose alias as the input path gives it
// is alias (text/text.h), into *spellings.
void decide_spellings(const Table& table, const std::string& alias, const TextConventions& conventions,
                      TableSpellings* spellings);

#endif
