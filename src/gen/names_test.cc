#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "code_pages.h"
#include "gen/names.h"

namespace {

FieldDescriptor field(const std::string& name, unsigned char type) {
  FieldDescriptor f{};
  std::memcpy(f.name, name.data(), name.size());
  f.name[name.size()] = '\0';
  f.name_length = static_cast<std::uint8_t>(name.size());
  f.type = type;
  return f;
}

struct NameCase {
  std::string name;
  unsigned char type;
  std::string variable;
  std::string lower;
  const TextConventions* conventions = &utf8_conventions();
};

TEST(Names, VariableAndLowerNames) {
  const NameCase cases[] = {
      {"NAME", 'C', "cName", "name"},
      {"_ID", 'N', "n_id", "_id"},              // the underscore stays
      {"zipCODE", 'C', "cZipcode", "zipcode"},  // first letter up, the rest down
      {"QUIZ_Z", 'Z', "zQuiz_z", "quiz_z"},     // Z, the last letter, in the name and as the type
      {"ABCDEFGHIJ", 'D', "dAbcdefghij", "abcdefghij"},
      {"X", 'f', "fX", "x"},                    // a lower-case type byte is used unchanged
      {"X", '1', "1X", "x"},                    // so is a non-letter
      {"\xc4NDERUNG", 'C', "c\xc4nderung", "\xc4nderung"},  // high bytes are not case-mapped
      {"\xe9T\xc9", 'C', "c\xe9t\xc9", "\xe9t\xc9"},
      {"", 'C', "c", ""},
      {"NAME", 0, "Name", "name"},  // a type byte of 0 leaves the prefix out
      // A byte no xBase name holds is '_', one for one, in the prefix too.
      {"*/RUN SH&&", 'M', "m__run_sh__", "__run_sh__"},
      {"\"},X(),{\"", 'C', "c___x_____", "___x_____"},
      {"A\nB\rC\x1a" "D\x7f", 'N', "nA_b_c_d_", "a_b_c_d_"},
      {"A:=X()", 'M', "mA__x__", "a__x__"},
      {"E-MAIL", '*', "_E_mail", "e_mail"},
      {"FIRST NAME", '\n', "_First_name", "first_name"},
      {"A.B", 'C', "cA.b", "a.b"},
      // Double-byte characters stay whole: no second byte is a letter to
      // change or a byte to neutralise.
      {"\x83\x41\x83\x43", 'C', "c\x83\x41\x83\x43", "\x83\x41\x83\x43", &kCp932},      // アイ
      {"\x83\x5c" "AB\x95\x5c", 'C', "c\x83\x5c" "ab\x95\x5c", "\x83\x5c" "ab\x95\x5c", &kCp932},  // ソAB表
      {"A\x83\x5b", 'C', "cA\x83\x5b", "a\x83\x5b", &kCp932},
      {"A\x83", 'C', "cA\x83", "a\x83", &kCp932},  // a lead byte at the end stays as stored
      {"\x83\x41", 'C', "c\x83\x61", "\x83\x61"},  // UTF-8 has no such pairs
  };
  for (const NameCase& c : cases) {
    const FieldNames n = field_names(field(c.name, c.type), *c.conventions);
    const std::string variable = std::string(&n.prefix, n.prefix_length) +
                                 (n.name_length > 0 ? n.initial + std::string(n.lower + 1, n.name_length - 1) : "");
    EXPECT_EQ(variable, c.variable) << c.name;
    EXPECT_EQ(std::string(n.lower, n.name_length), c.lower) << c.name;
  }
}

// The type byte as the structure array lists it: as stored when a name may
// hold it, '_' when not, and 0 (written as nothing) for 0.
TEST(Names, TypeByteInTheStructureArray) {
  const std::pair<unsigned char, unsigned char> cases[] = {
      {'C', 'C'}, {'c', 'c'}, {'F', 'F'}, {'1', '1'}, {0xC4, 0xC4}, {0, 0},
      {'"', '_'}, {'\n', '_'}, {0x1a, '_'}, {'*', '_'}, {'/', '_'}, {' ', '_'},
  };
  for (const auto& c : cases) EXPECT_EQ(field_names(field("A", c.first), utf8_conventions()).type, c.second) << int(c.first);
}

}  // namespace
