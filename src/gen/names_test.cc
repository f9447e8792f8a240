#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gen/gen.h"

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
};

TEST(Names, VariableAndLowerNames) {
  const NameCase cases[] = {
      {"NAME", 'C', "cName", "name"},
      {"_ID", 'N', "n_id", "_id"},              // the underscore stays
      {"zipCODE", 'C', "cZipcode", "zipcode"},  // first letter up, the rest down
      {"ABCDEFGHIJ", 'D', "dAbcdefghij", "abcdefghij"},
      {"X", 'f', "fX", "x"},                    // a lower-case type byte is used unchanged
      {"X", '1', "1X", "x"},                    // so is a non-letter
      {"\xc4NDERUNG", 'C', "c\xc4nderung", "\xc4nderung"},  // high bytes are not case-mapped
      {"\xe9T\xc9", 'C', "c\xe9t\xc9", "\xe9t\xc9"},
      {"", 'C', "c", ""},
      {"NAME", 0, "Name", "name"},  // a type byte of 0 leaves the prefix out
  };
  for (const NameCase& c : cases) {
    const FieldNames n = field_names(field(c.name, c.type));
    EXPECT_EQ(std::string(n.prefix, n.prefix_length) + std::string(n.display, n.name_length), c.variable) << c.name;
    EXPECT_EQ(std::string(n.lower, n.name_length), c.lower) << c.name;
  }
}

}  // namespace
