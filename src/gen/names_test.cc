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
    FieldDescriptor f = field(c.name, c.type);
    EXPECT_EQ(variable_name(f), c.variable) << c.name;
    EXPECT_EQ(lower_name(f), c.lower) << c.name;
  }
}

TEST(Names, Alias) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\DATA\\Customer.dbf", "customer"},
      {"LONGTABLENAME.DBF", "longtabl"},
      {"..\\DATA.V2\\TABLE", "table"},  // the only full stop is in a directory
      {"C:/DATA/Mixed.Case.Dbf", "mixed.ca"},
      {"B:CUST.DBF", "cust"},
      {"/home/me/tables/orders.dbf", "orders"},
      {"cust", "cust"},
      {".dbf", ""},
      {"C:", ""},
      {"dir/", ""},
      {"\xc4RGER.DBF", "\xc4rger"},
  };
  for (const auto& c : cases) EXPECT_EQ(alias_of(c.first), c.second) << c.first;
}

TEST(Names, ListedPathUpperCasesLettersOnly) {
  EXPECT_EQ(listed_path("c:\\data\\customer.dbf"), "C:\\DATA\\CUSTOMER.DBF");
  EXPECT_EQ(listed_path("./t\xe9st.dbf"), "./T\xe9ST.DBF");
}

}  // namespace
