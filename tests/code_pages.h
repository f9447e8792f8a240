// The ANSI code pages the tests compose and show text under, as the Windows
// layer fills TextConventions for them (lead bytes from IsDBCSLeadByteEx,
// controls from the bytes the code page leaves undefined).
#ifndef DABFORGE_TESTS_CODE_PAGES_H
#define DABFORGE_TESTS_CODE_PAGES_H

#include "text/text.h"

// A double-byte code page by the ranges of its lead bytes; 0x80 is a control
// in each of Windows' four.
inline TextConventions double_byte_code_page(int first_low, int first_high, int second_low = 0,
                                             int second_high = -1) {
  TextConventions conventions = utf8_conventions();
  conventions.utf8 = false;
  conventions.drops_trailing_dots_and_blanks = true;
  for (int b = first_low; b <= first_high; ++b) conventions.lead_byte[b] = true;
  for (int b = second_low; b <= second_high; ++b) conventions.lead_byte[b] = true;
  conventions.double_byte = true;
  conventions.control[0x80] = true;
  return conventions;
}

// Code page 1252 leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D undefined, and
// Windows maps them to the C1 controls of the same numbers.
inline TextConventions western_code_page() {
  TextConventions conventions = utf8_conventions();
  conventions.utf8 = false;
  conventions.drops_trailing_dots_and_blanks = true;
  for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) conventions.control[b] = true;
  return conventions;
}

// Japanese, Simplified Chinese, Korean and Traditional Chinese Windows, and
// Western European.
inline const TextConventions kCp932 = double_byte_code_page(0x81, 0x9F, 0xE0, 0xFC);
inline const TextConventions kCp936 = double_byte_code_page(0x81, 0xFE);
inline const TextConventions kCp949 = double_byte_code_page(0x81, 0xFE);
inline const TextConventions kCp950 = double_byte_code_page(0x81, 0xFE);
inline const TextConventions kCp1252 = western_code_page();

#endif
