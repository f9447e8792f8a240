// File names between the Windows command line and the run driver. Windows
// names files in UTF-16, where a name may even hold a surrogate without its
// pair; the run driver passes names as byte strings. These two procedures
// carry a name across and back exactly, whatever its code units.
#ifndef DABFORGE_SYSTEM_WIDE_NAMES_H
#define DABFORGE_SYSTEM_WIDE_NAMES_H

#include <cstddef>
#include <string>

// The UTF-8 form of count code units. A surrogate that is not part of a pair
// gets the three bytes any other code unit of its value would, so no name is
// changed on the way. No byte of a character beyond ASCII is an ASCII byte,
// so comparing the forms with ASCII letters case-folded compares the names
// the same way.
std::string utf8_of_utf16(const char16_t* units, std::size_t count);

// The code units back from such a form into *units. False, with *units
// unspecified, for bytes that are not one.
bool utf16_of_utf8(const std::string& bytes, std::u16string* units);

#endif
