// File names between UTF-16 and the run driver's byte strings, exactly both
// ways (system/wide_names.h). Pure: no system call, so it is tested on Linux.
#include "system/wide_names.h"

namespace {

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// An unpaired surrogate takes the three-byte branch like any other code below 0x10000: 0xD800
// becomes ED A0 80.
void append_utf8(std::string* bytes, char32_t code) {
  if (code < 0x80) {
    *bytes += static_cast<char>(code);
  } else if (code < 0x800) {
    *bytes += static_cast<char>(0xC0 | (code >> 6));
    *bytes += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *bytes += static_cast<char>(0xE0 | (code >> 12));
    *bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *bytes += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *bytes += static_cast<char>(0xF0 | (code >> 18));
    *bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *bytes += static_cast<char>(0x80 | (code & 0x3F));
  }
}

void append_utf16(std::u16string* units, char32_t code) {
  if (code < 0x10000) {
    *units += static_cast<char16_t>(code);
    return;
  }
  // The 20 bits left are split ten and ten: 0x1F600 leaves 0xF600, giving 0xD83D and 0xDE00. A
  // code above 0x10FFFF would not fit, so utf16_of_utf8 refuses it first.
  code -= 0x10000;
  *units += static_cast<char16_t>(0xD800 + (code >> 10));
  *units += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
}

// Lead byte 0xxxxxxx, 110xxxxx, 1110xxxx or 11110xxx: how many bytes follow
// it, and the smallest value that needs that many (shorter forms are refused
// so that each name has one form only). -1 for any other byte.
int continuation_count(unsigned char lead, char32_t* smallest) {
  if (lead < 0x80) return *smallest = 0, 0;
  if (lead >= 0xC0 && lead < 0xE0) return *smallest = 0x80, 1;
  if (lead >= 0xE0 && lead < 0xF0) return *smallest = 0x800, 2;
  if (lead >= 0xF0 && lead < 0xF8) return *smallest = 0x10000, 3;
  // Continuation bytes and 0xF8 upwards cannot start a character.
  return -1;
}

}  // namespace

std::string utf8_of_utf16(const char16_t* units, std::size_t count) {
  std::string bytes;
  // Three bytes a unit is the most needed, since a pair takes four for its two units.
  bytes.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    char32_t code = units[i];
    if (is_high_surrogate(code) && i + 1 < count && is_low_surrogate(units[i + 1])) {
      code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(&bytes, code);
  }
  return bytes;
}

bool utf16_of_utf8(const std::string& bytes, std::u16string* units) {
  units->clear();
  units->reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const unsigned char lead = static_cast<unsigned char>(bytes[at]);
    char32_t smallest = 0;
    const int follow = continuation_count(lead, &smallest);
    if (follow < 0 || bytes.size() - at <= static_cast<std::size_t>(follow)) return false;
    char32_t code = follow == 0 ? lead : static_cast<char32_t>(lead & (0x3F >> follow));
    for (int k = 1; k <= follow; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // A pair written as two three-byte forms is not what utf8_of_utf16
    // writes; taking it would give one name two forms.
    const bool paired_halves = is_high_surrogate(code) && follow == 2 && bytes.size() - at >= 6 &&
                               static_cast<unsigned char>(bytes[at + 3]) == 0xED &&
                               (static_cast<unsigned char>(bytes[at + 4]) & 0xF0) == 0xB0;
    if (code < smallest || code > 0x10FFFF || paired_halves) return false;
    append_utf16(units, code);
    at += static_cast<std::size_t>(follow) + 1;
  }
  return true;
}
