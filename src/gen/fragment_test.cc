#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "gen/gen.h"
#include "table_fixture.h"

namespace {

std::string read_golden(const char* name) {
  std::ifstream in(std::string(DABFORGE_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string fragment_for(const TableSpec& layout, const std::string& path) {
  std::string text;
  compose_fragment(*table_of(make_table(layout)), path, &text);
  return text;
}

std::string fragment_for_fields(const std::vector<FieldSpec>& fields) {
  TableSpec layout;
  layout.fields = fields;
  return fragment_for(layout, "T.DBF");
}

// The lines between the declaration heading and the initialisation heading.
std::string declarations_of(const std::string& text) {
  const std::string begin = "/* declare variables */\n";
  const std::size_t from = text.find(begin) + begin.size();
  return text.substr(from, text.find("/* initialize variables */") - from);
}

std::string section(const std::string& text, const std::string& heading, const std::string& next) {
  const std::size_t from = text.find(heading) + heading.size();
  return text.substr(from, text.find(next) - from);
}

TEST(Fragment, CustomerExampleByteForByte) {
  TableSpec layout;
  layout.fields = customer_fields();
  layout.version = 0x83;
  EXPECT_EQ(fragment_for(layout, "C:\\DATA\\Customer.dbf"), read_golden("customer.prg"));
}

TEST(Fragment, FourteenFieldDeclarationsFillTwoLines) {
  const std::vector<FieldSpec> fields = {
      {"FIRSTNAME", 'C', 20, 0}, {"LASTNAME", 'C', 20, 0}, {"STREET", 'C', 30, 0},
      {"CITY", 'C', 20, 0},      {"STATE", 'C', 2, 0},     {"ZIPCODE", 'C', 10, 0},
      {"PHONE", 'C', 15, 0},     {"FAX", 'C', 15, 0},      {"BIRTHDATE", 'D', 8, 0},
      {"MEMBER", 'L', 1, 0},     {"BALANCE", 'N', 10, 2},  {"CREDIT", 'N', 10, 2},
      {"NOTES", 'M', 10, 0},     {"COMMENTS", 'M', 10, 0}};
  const std::string text = fragment_for_fields(fields);
  const std::string golden = read_golden("fourteen_declarations.prg");
  const std::size_t at = text.find("/* declare variables */");
  EXPECT_EQ(text.substr(at, golden.size()), golden);
}

TEST(Fragment, DeclarationLineFilling) {
  EXPECT_EQ(declarations_of(fragment_for_fields({})), "\n\n");
  EXPECT_EQ(declarations_of(fragment_for_fields({{"NAME", 'C', 10, 0}})), "priv cName \n\n");
  // With ten-letter names each entry is 13 bytes: 5 + 13*5 = 70 after the fifth.
  const std::vector<FieldSpec> six = {{"AAAAAAAAAA", 'C', 1, 0}, {"BBBBBBBBBB", 'C', 1, 0},
                                      {"CCCCCCCCCC", 'C', 1, 0}, {"DDDDDDDDDD", 'C', 1, 0},
                                      {"EEEEEEEEEE", 'C', 1, 0}, {"FFFFFFFFFF", 'C', 1, 0}};
  EXPECT_EQ(declarations_of(fragment_for_fields(six)),
            "priv cAaaaaaaaaa, cBbbbbbbbbb, cCccccccccc, cDddddddddd, cEeeeeeeeee  \n"
            "priv cFfffffffff \n\n");
  // The last field reaches 68 exactly: 5 + 13*4 + "cEeeeeeeeee " (12) = 69; with a
  // nine-letter last name, 5 + 52 + 11 = 68.
  std::vector<FieldSpec> last_reaches(six.begin(), six.begin() + 4);
  last_reaches.push_back({"EEEEEEEEE", 'C', 1, 0});
  EXPECT_EQ(declarations_of(fragment_for_fields(last_reaches)),
            "priv cAaaaaaaaaa, cBbbbbbbbbb, cCccccccccc, cDddddddddd, cEeeeeeeee \n\n\n");
  // A middle entry that makes the line exactly 68: 5 + 13*4 + "cEeeeeeeee, " (12) = 69;
  // with an eight-letter name, 5 + 52 + 11 = 68.
  std::vector<FieldSpec> middle_reaches(six.begin(), six.begin() + 4);
  middle_reaches.push_back({"EEEEEEEE", 'C', 1, 0});
  middle_reaches.push_back({"F", 'C', 1, 0});
  EXPECT_EQ(declarations_of(fragment_for_fields(middle_reaches)),
            "priv cAaaaaaaaaa, cBbbbbbbbbb, cCccccccccc, cDddddddddd, cEeeeeeee  \n"
            "priv cF \n\n");
}

TEST(Fragment, ManyFieldsGiveManyDeclarationLines) {
  const std::string text = declarations_of(fragment_for_fields(numbered_fields(100)));
  // "cF0001, " is 8 bytes: 5 + 8*8 = 69, so eight variables a line.
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  int variables = 0;
  while (std::getline(lines, line) && !line.empty()) {
    ++count;
    EXPECT_EQ(line.rfind("priv ", 0), 0u) << line;
    const bool last_line = line.find("cF0100") != std::string::npos;
    EXPECT_EQ(line.substr(line.size() - 2), last_line ? "0 " : "  ") << line;
    for (std::size_t at = line.find("cF"); at != std::string::npos; at = line.find("cF", at + 1)) ++variables;
  }
  EXPECT_EQ(count, 13);
  EXPECT_EQ(variables, 100);
  EXPECT_EQ(text.substr(text.size() - 3), " \n\n");
}

TEST(Fragment, EachTypeInEachSection) {
  const std::string text = fragment_for_fields({{"A", 'F', 12, 3},
                                                {"B", 'M', 10, 0},
                                                {"C", 'c', 5, 0},
                                                {"D", 0, 4, 0},
                                                {"E", 'C', 0, 0},
                                                {"G", 'C', 255, 255}});
  EXPECT_EQ(section(text, "/* initialize variables */\n", "/* fill"),
            "/* mB          := spac(4096) <memo field> */\n"
            "cE          := spac(0)\n"
            "cG          := spac(65535)\n\n");
  EXPECT_EQ(section(text, "/* fill variables with field data */\n", "/* put"),
            "fA          := t->a\n"
            "/* mB          <memo field> */\n"
            "cC          := t->c\n"
            "D          := t->d\n"
            "cE          := t->e\n"
            "cG          := t->g\n\n");
  EXPECT_EQ(section(text, "/* put variables into fields */\n", "dbcommit()"),
            "t->a          := fA\n"
            "/* mB          <memo field> */\n"
            "t->c          := cC\n"
            "t->d          := D\n"
            "t->e          := cE\n"
            "t->g          := cG\n");
  EXPECT_EQ(section(text, "aDbf  := {}\n\n", "\n/* dbcreate"),
            "aadd(aDbf, { \"a         \",\"F\", 12,  3 } )\n"
            "aadd(aDbf, { \"b         \",\"M\", 10,  0 } )\n"
            "aadd(aDbf, { \"c         \",\"c\",  5,  0 } )\n"
            "aadd(aDbf, { \"d         \",\"\",  4,  0 } )\n"
            "aadd(aDbf, { \"e         \",\"C\",  0,  0 } )\n"
            "aadd(aDbf, { \"g         \",\"C\",65535,  0 } )\n");
  EXPECT_EQ(declarations_of(text), "priv fA, mB, cC, D, cE, cG \n\n");
  EXPECT_EQ(text.find('\0'), std::string::npos);
}

// A character field's length is its length byte plus 256 times its
// decimal-count byte, with no decimals; every other type keeps both bytes.
struct LengthCase {
  FieldSpec field;
  const char* initialisation;  // the whole section, its closing line feed included
  const char* structure;
};

TEST(Fragment, LengthAndDecimalsByType) {
  const LengthCase cases[] = {
      {{"WIDE", 'C', 0, 1}, "cWide       := spac(256)\n\n", "aadd(aDbf, { \"wide      \",\"C\",256,  0 } )\n"},
      {{"MEMO_TEXT", 'C', 254, 255},
       "cMemo_text  := spac(65534)\n\n",
       "aadd(aDbf, { \"memo_text \",\"C\",65534,  0 } )\n"},
      {{"CODE", 'C', 0, 16}, "cCode       := spac(4096)\n\n", "aadd(aDbf, { \"code      \",\"C\",4096,  0 } )\n"},
      {{"LAST", 'C', 255, 0}, "cLast       := spac(255)\n\n", "aadd(aDbf, { \"last      \",\"C\",255,  0 } )\n"},
      {{"TINY", 'C', 1, 0}, "cTiny       := spac(1)\n\n", "aadd(aDbf, { \"tiny      \",\"C\",  1,  0 } )\n"},
      {{"AMOUNT", 'N', 12, 4}, "nAmount     := 0\n\n", "aadd(aDbf, { \"amount    \",\"N\", 12,  4 } )\n"},
      {{"RATE", 'N', 0, 1}, "nRate       := 0\n\n", "aadd(aDbf, { \"rate      \",\"N\",  0,  1 } )\n"},
      {{"NOTES", 'M', 10, 1},
       "/* mNotes      := spac(4096) <memo field> */\n\n",
       "aadd(aDbf, { \"notes     \",\"M\", 10,  1 } )\n"},
      {{"ODD", 'X', 4, 2}, "\n", "aadd(aDbf, { \"odd       \",\"X\",  4,  2 } )\n"},
      {{"SMALL", 'c', 0, 1}, "\n", "aadd(aDbf, { \"small     \",\"c\",  0,  1 } )\n"},
  };
  for (const LengthCase& c : cases) {
    const std::string text = fragment_for_fields({c.field});
    EXPECT_EQ(section(text, "/* initialize variables */\n", "/* fill"), c.initialisation) << c.field.name;
    EXPECT_EQ(section(text, "aDbf  := {}\n\n", "\n/* dbcreate"), c.structure) << c.field.name;
  }
}

TEST(Fragment, NoFieldsGivesOnlyTheFrame) {
  EXPECT_EQ(fragment_for_fields({}),
            "/* FILENAME: T.DBF */\n\n"
            "/* declare variables */\n\n\n"
            "/* initialize variables */\n\n"
            "/* fill variables with field data */\n\n"
            "/* put variables into fields */\n"
            "dbcommit()\n\n"
            "/* create structure array */\n"
            "aDbf  := {}\n\n"
            "\n/* dbcreate(<yourDbf>,aDbf) */\n"
            "/*================================================= End Of T.DBF */\n\n");
}

TEST(Fragment, LongPathsAreWrittenWhole) {
  const std::string path = std::string(5000, 'd') + "/customer.dbf";
  TableSpec layout;
  layout.fields = customer_fields();
  const std::string text = fragment_for(layout, path);
  const std::string listed = std::string(5000, 'D') + "/CUSTOMER.DBF";
  EXPECT_EQ(text.rfind("/* FILENAME: " + listed + " */\n\n", 0), 0u);
  const std::string trailer = "/*================================================= End Of " + listed + " */\n\n";
  EXPECT_EQ(text.substr(text.size() - trailer.size()), trailer);
}

}  // namespace
