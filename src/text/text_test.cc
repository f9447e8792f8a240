#include "text/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(TextRules, Alias) {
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

TEST(TextRules, ListedPathUpperCasesLettersOnly) {
  EXPECT_EQ(listed_path("c:\\data\\customer.dbf"), "C:\\DATA\\CUSTOMER.DBF");
  EXPECT_EQ(listed_path("./t\xe9st.dbf"), "./T\xe9ST.DBF");
}

TEST(TextRules, ControlBytesInAPathAreShownAsQuestionMarksOnATerminalOnly) {
  const std::string path = "o\x1b]0;owned\x07\t\x11\x10\x7f\x80\xff ~.prg\x01\x1f";
  EXPECT_EQ(name_as_shown(path, true), "o?]0;owned?????\x80\xff ~.prg??");
  EXPECT_EQ(name_as_shown(path, false), path);
  EXPECT_EQ(name_as_shown(std::string("a\0b", 3), true), "a?b");
}

}  // namespace
