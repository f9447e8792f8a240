#include "wide_table.h"

#include <string>

namespace {

// Mostly character and numeric fields, as in real tables.
constexpr char kTypes[] = "CCNCDCNLCM";
constexpr int kTypeCount = sizeof kTypes - 1;

// Lengths and types follow no short pattern, as in a real table, so that a
// branch predictor cannot learn them: a fixed scramble of the index.
unsigned scramble(int index) {
  unsigned x = static_cast<unsigned>(index) * 2654435761u;
  return x ^ (x >> 15);
}

// A name of 3 to 10 characters that needs no other spelling: it starts with
// a letter, and the index's three digits stand within its first 9
// characters, so that no two variables agree in their first 10 (the type
// letter and 9 of the name). Unique for every index below 26 * 36^2.
std::string field_name(int index) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::size_t length = 3 + scramble(index) % 8;
  std::string name = "FIELDNAMEX";
  name.resize(length);
  const std::size_t at = length < 10 ? length - 3 : 6;
  name[at] = kLetters[index / 1296 % 26];
  name[at + 1] = kDigits[index / 36 % 36];
  name[at + 2] = kDigits[index % 36];
  return name;
}

}  // namespace

std::vector<FieldLayout> wide_fields(int count) {
  std::vector<FieldLayout> fields;
  for (int i = 0; i < count; ++i) {
    const char type = kTypes[scramble(i) / 8 % kTypeCount];
    std::uint8_t length = 10;
    std::uint8_t decimals = 0;
    if (type == 'C') length = static_cast<std::uint8_t>(1 + i * 7 % 254);
    if (type == 'N') decimals = static_cast<std::uint8_t>(i % 5);
    if (type == 'D') length = 8;
    if (type == 'L') length = 1;
    fields.push_back({field_name(i), type, length, decimals});
  }
  return fields;
}
