/*
 * Checks the composed xBase text against exact expected bytes, either from golden files or from
 * strings written in the tests. Small helpers build a table in memory through the fixture, pass it
 * to compose_fragment and keep only the text, so the screen line is not looked at here. Others cut
 * one section out of that text by searching for its headings, which lets a test compare one part
 * without repeating the rest. Spaces, commas and line feeds all count in these comparisons, so a
 * change to the layout shows up here even where the xBase code would mean the same. The tests
 * share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "gen/fragment.h"
#include "table_fixture.h"

namespace {

// Opens in binary mode so that line feeds arrive untranslated on every platform; the comparisons
// are by byte. The directory comes from a macro that the build must define as a string. A file
// that cannot be opened gives an empty string, not an error.
std::string read_golden(const char* name) {
  std::ifstream in(std::string(DABFORGE_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Takes the path exactly as the fragment is to receive it; nothing is opened under that name. The
// composer's last argument is left at its default, so each call starts with no lent storage.
std::string fragment_for(const TableLayout& layout, const std::string& path) {
  return compose_fragment(*table_of(make_table(layout)), path, utf8_conventions()).text;
}

// Only the fields vary; the rest of the layout keeps its defaults. The path is already in
// capitals, so it reads the same in the heading and in the closing line.
std::string fragment_for_fields(const std::vector<FieldLayout>& fields) {
  TableLayout layout;
  layout.fields = fields;
  return fragment_for(layout, "T.DBF");
}

// The lines between the declaration heading and the initialisation heading.
std::string declarations_of(const std::string& text) {
  // The heading's own line feed is part of the search text, so the result starts at the first
  // declaration. It keeps the empty lines that close the section, because the tests compare those
  // too.
  const std::string begin = "/* declare variables */\n";
  const std::size_t from = text.find(begin) + begin.size();
  return text.substr(from, text.find("/* initialize variables */") - from);
}

std::string section(const std::string& text, const std::string& heading, const std::string& next) {
  const std::size_t from = text.find(heading) + heading.size();
  return text.substr(from, text.find(next) - from);
}

// The one test that compares a complete fragment with fields, heading to closing line. The
// mixed-case path with backslashes also covers how a path is listed.
TEST(Fragment, CustomerExampleByteForByte) {
  TableLayout layout;
  layout.fields = customer_fields();
  layout.version = 0x83;
  EXPECT_EQ(fragment_for(layout, "C:\\DATA\\Customer.dbf"), read_golden("customer.prg"));
}

// Both lines end by reaching the limit. The entries up to cPhone bring the first to
// 5+12+11+9+7+8+10+8 = 70. The second stands at 59 after mNotes, and the last entry, "mComments "
// with no comma, takes it to 69.
TEST(Fragment, FourteenFieldDeclarationsFillTwoLines) {
  const std::vector<FieldLayout> fields = {
      {"FIRSTNAME", 'C', 20, 0}, {"LASTNAME", 'C', 20, 0}, {"STREET", 'C', 30, 0},
      {"CITY", 'C', 20, 0},      {"STATE", 'C', 2, 0},     {"ZIPCODE", 'C', 10, 0},
      {"PHONE", 'C', 15, 0},     {"FAX", 'C', 15, 0},      {"BIRTHDATE", 'D', 8, 0},
      {"MEMBER", 'L', 1, 0},     {"BALANCE", 'N', 10, 2},  {"CREDIT", 'N', 10, 2},
      {"NOTES", 'M', 10, 0},     {"COMMENTS", 'M', 10, 0}};
  const std::string text = fragment_for_fields(fields);
  const std::string golden = read_golden("fourteen_declarations.prg");
  const std::size_t at = text.find("/* declare variables */");
  // Compares only as many bytes as the golden file holds, so that file carries the declaration
  // part alone and the text after it is not checked here.
  EXPECT_EQ(text.substr(at, golden.size()), golden);
}

// A line ends once its length reaches 68; at 67 the next entry joins it.
// With ten-letter names each entry is 13 bytes, so four of them bring a line
// to 5 + 13*4 = 57 and the fifth entry decides.
TEST(Fragment, DeclarationLineFilling) {
  const std::vector<FieldLayout> four = {{"AAAAAAAAAA", 'C', 1, 0}, {"BBBBBBBBBB", 'C', 1, 0},
                                       {"CCCCCCCCCC", 'C', 1, 0}, {"DDDDDDDDDD", 'C', 1, 0}};
  const std::string first_four = "priv cAaaaaaaaaa, cBbbbbbbbbb, cCccccccccc, cDddddddddd, ";
  // Copies the four fields before appending, so each case starts again from a line of length 57.
  const auto four_and = [&](const std::vector<FieldLayout>& more) {
    std::vector<FieldLayout> fields = four;
    fields.insert(fields.end(), more.begin(), more.end());
    return fields;
  };
  struct Case {
    const char* what;
    std::vector<FieldLayout> fields;
    std::string declarations;
  };
  // When a middle entry ends its line, its comma becomes a space, which is why such lines end in
  // two spaces; the last entry never had a comma and leaves one. In the case that reaches 67, "cF
  // " then takes the line to 70, so that line ends as well and a second empty line follows.
  const Case cases[] = {
      {"no fields", {}, "\n\n"},
      {"one field", {{"NAME", 'C', 10, 0}}, "priv cName \n\n"},
      // "cEeeeeeeeee, " brings the line to 70.
      {"a middle entry passes 68",
       four_and({{"EEEEEEEEEE", 'C', 1, 0}, {"FFFFFFFFFF", 'C', 1, 0}}),
       "priv cAaaaaaaaaa, cBbbbbbbbbb, cCccccccccc, cDddddddddd, cEeeeeeeeee  \npriv cFfffffffff \n\n"},
      // "cEeeeeeee, " (11) makes 68: the line ends there.
      {"a middle entry reaches 68", four_and({{"EEEEEEEE", 'C', 1, 0}, {"F", 'C', 1, 0}}),
       first_four + "cEeeeeeee  \npriv cF \n\n"},
      // "cEeeeeee, " (10) makes 67: the next entry goes on the same line.
      {"a middle entry reaches 67", four_and({{"EEEEEEE", 'C', 1, 0}, {"F", 'C', 1, 0}}),
       first_four + "cEeeeeee, cF \n\n\n"},
      // The last entry, "cEeeeeeeee " (11), makes 68: its line ends, and the
      // section then ends with two empty lines.
      {"the last entry reaches 68", four_and({{"EEEEEEEEE", 'C', 1, 0}}), first_four + "cEeeeeeeee \n\n\n"},
      // "cEeeeeeee " (10) makes 67: no line end of its own.
      {"the last entry reaches 67", four_and({{"EEEEEEEE", 'C', 1, 0}}), first_four + "cEeeeeeee \n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(declarations_of(fragment_for_fields(c.fields)), c.declarations) << c.what;
}

TEST(Fragment, ManyFieldsGiveManyDeclarationLines) {
  const std::string text = declarations_of(fragment_for_fields(numbered_fields(100)));
  // "cF0001, " is 8 bytes: 5 + 8*8 = 69, so eight variables a line.
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  int variables = 0;
  // Stops at the empty line that closes the section, so only declaration lines are counted.
  while (std::getline(lines, line) && !line.empty()) {
    ++count;
    EXPECT_EQ(line.rfind("priv ", 0), 0u) << line;
    const bool last_line = line.find("cF0100") != std::string::npos;
    // A full line ends in two spaces, its last comma blanked; the final line ends in the 0 of
    // cF0100 and one space.
    EXPECT_EQ(line.substr(line.size() - 2), last_line ? "0 " : "  ") << line;
    for (std::size_t at = line.find("cF"); at != std::string::npos; at = line.find("cF", at + 1)) ++variables;
  }
  // Twelve full lines hold 96 variables and the thirteenth holds the other four.
  EXPECT_EQ(count, 13);
  EXPECT_EQ(variables, 100);
  // The last line is only 5 + 3*8 + 7 = 36 long, so it has no line end of its own and a single
  // empty line closes the section.
  EXPECT_EQ(text.substr(text.size() - 3), " \n\n");
}

// One field for each unusual type: F, a memo, a lower-case c, a type byte of zero, and character
// fields of the smallest and largest length. F, c and the zero type are declared and copied both
// ways but get no initialisation line. The memo's lines stand inside xBase comments in all three
// sections.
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
            "m->D          := t->d\n"  // with no prefix the variable is the field's name
            "cE          := t->e\n"
            "cG          := t->g\n\n");
  // Here m-> stands on the right as well, since variable and field are both spelt D; the
  // declaration below uses the bare name. The last assignment is followed directly by dbcommit(),
  // with no empty line between.
  EXPECT_EQ(section(text, "/* put variables into fields */\n", "dbcommit()"),
            "t->a          := fA\n"
            "/* mB          <memo field> */\n"
            "t->c          := cC\n"
            "t->d          := m->D\n"
            "t->e          := cE\n"
            "t->g          := cG\n");
  // Names are padded to ten characters and numbers right-aligned in three places; 65535 simply
  // takes more room. The search text for the end begins with a line feed, which keeps the empty
  // line before it out of the result.
  EXPECT_EQ(section(text, "aDbf  := {}\n\n", "\n/* dbcreate"),
            "aadd(aDbf, { \"a         \",\"F\", 12,  3 } )\n"
            "aadd(aDbf, { \"b         \",\"M\", 10,  0 } )\n"
            "aadd(aDbf, { \"c         \",\"c\",  5,  0 } )\n"
            "aadd(aDbf, { \"d         \",\"\",  4,  0 } )\n"
            "aadd(aDbf, { \"e         \",\"C\",  0,  0 } )\n"
            "aadd(aDbf, { \"g         \",\"C\",65535,  0 } )\n");
  EXPECT_EQ(declarations_of(text), "priv fA, mB, cC, D, cE, cG \n\n");
  // The zero type byte must appear as an empty string in the structure line, never as a NUL in the
  // text.
  EXPECT_EQ(text.find('\0'), std::string::npos);
}

// A character field's length is its length byte plus 256 times its
// decimal-count byte, with no decimals; every other type keeps both bytes.
struct LengthCase {
  FieldLayout field;
  const char* initialisation;  // the whole section, its closing line feed included
  // The single aadd line with its line feed, without the empty line after it.
  const char* structure;
};

TEST(Fragment, LengthAndDecimalsByType) {
  // The wide lengths are chosen around a change in digit count: 231 + 256*3 = 999 and 232 + 256*3
  // = 1000, then 15 + 256*39 = 9999 and 16 + 256*39 = 10000. A memo gets spac(4096) whatever its
  // bytes say. Types X and c have no initialisation, so their section is just the closing line
  // feed.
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
      // Every width of number: one, two and three digits around each step,
      // then the wide character lengths of four and five digits.
      {{"NINE", 'C', 9, 0}, "cNine       := spac(9)\n\n", "aadd(aDbf, { \"nine      \",\"C\",  9,  0 } )\n"},
      {{"TEN", 'C', 10, 0}, "cTen        := spac(10)\n\n", "aadd(aDbf, { \"ten       \",\"C\", 10,  0 } )\n"},
      {{"NINETYNINE", 'C', 99, 0},
       "cNinetynine := spac(99)\n\n",
       "aadd(aDbf, { \"ninetynine\",\"C\", 99,  0 } )\n"},
      {{"HUNDRED", 'C', 100, 0},
       "cHundred    := spac(100)\n\n",
       "aadd(aDbf, { \"hundred   \",\"C\",100,  0 } )\n"},
      {{"ODD3", 'C', 231, 3}, "cOdd3       := spac(999)\n\n", "aadd(aDbf, { \"odd3      \",\"C\",999,  0 } )\n"},
      {{"THOUSAND", 'C', 232, 3},
       "cThousand   := spac(1000)\n\n",
       "aadd(aDbf, { \"thousand  \",\"C\",1000,  0 } )\n"},
      {{"NINES", 'C', 15, 39}, "cNines      := spac(9999)\n\n", "aadd(aDbf, { \"nines     \",\"C\",9999,  0 } )\n"},
      {{"TENK", 'C', 16, 39}, "cTenk       := spac(10000)\n\n", "aadd(aDbf, { \"tenk      \",\"C\",10000,  0 } )\n"},
      {{"WIDEST", 'C', 255, 255},
       "cWidest     := spac(65535)\n\n",
       "aadd(aDbf, { \"widest    \",\"C\",65535,  0 } )\n"},
      {{"NUM", 'N', 5, 10}, "nNum        := 0\n\n", "aadd(aDbf, { \"num       \",\"N\",  5, 10 } )\n"},
      {{"BIG", 'N', 100, 100}, "nBig        := 0\n\n", "aadd(aDbf, { \"big       \",\"N\",100,100 } )\n"},
      {{"MOST", 'N', 255, 255}, "nMost       := 0\n\n", "aadd(aDbf, { \"most      \",\"N\",255,255 } )\n"},
      {{"DAY", 'D', 99, 9}, "dDay        := ctod(\"\")\n\n", "aadd(aDbf, { \"day       \",\"D\", 99,  9 } )\n"},
  };
  // Each case is a table of its own with one field, so a section holds that field's line and
  // nothing else; the field name labels a failure.
  for (const LengthCase& c : cases) {
    const std::string text = fragment_for_fields({c.field});
    EXPECT_EQ(section(text, "/* initialize variables */\n", "/* fill"), c.initialisation) << c.field.name;
    EXPECT_EQ(section(text, "aDbf  := {}\n\n", "\n/* dbcreate"), c.structure) << c.field.name;
  }
}

// A name area that starts with NUL holds an empty name, whatever follows
// the NUL: each type's lines keep their columns, with the prefix alone as
// the variable.
TEST(Fragment, ANameAreaStartingWithNulInEachTypeAndSection) {
  // The length is given explicitly because a string built from the literal alone would stop at the
  // NUL and come out empty.
  const std::string garbage("\0NAME", 5);
  const std::string text = [&] {
    // Built from raw descriptors, with the 0x0d byte that ends the field list in a DBF header.
    // Empty names and names with bytes after the NUL alternate, and both must give the same kind
    // of line.
    return compose_fragment(*table_of(fixed_part() + descriptor(garbage, 'C', 10) + descriptor("", 'D', 8) +
                                      descriptor(garbage, 'L', 1) + descriptor("", 'M', 10) +
                                      descriptor(garbage, 'N', 10, 2) + descriptor("", 'F', 12, 3) +
                                      descriptor(garbage, 0, 4) + descriptor("", 'c', 5) + "\x0d"),
                            "T.DBF", utf8_conventions())
        .text;
  }();
  // The zero type has neither prefix nor name, so its entry is empty and leaves two commas in a
  // row. The types C and c both yield the variable c, and the repeat is kept.
  EXPECT_EQ(declarations_of(text), "priv c, d, l, m, n, f, , c \n\n");
  EXPECT_EQ(section(text, "/* initialize variables */\n", "/* fill"),
            "c           := spac(10)\n"
            "d           := ctod(\"\")\n"
            "l           := .f.\n"
            "/* m           := spac(4096) <memo field> */\n"
            "n           := 0\n\n");
  // Padding is reckoned on the name without its prefix: ten places and one space. An empty name
  // therefore gives eleven spaces, after the prefix where there is one, and the zero type's line
  // starts with them.
  EXPECT_EQ(section(text, "/* fill variables with field data */\n", "/* put"),
            "c           := t->\n"
            "d           := t->\n"
            "l           := t->\n"
            "/* m           <memo field> */\n"
            "n           := t->\n"
            "f           := t->\n"
            "           := t->\n"
            "c           := t->\n\n");
  EXPECT_EQ(section(text, "/* put variables into fields */\n", "dbcommit()"),
            "t->           := c\n"
            "t->           := d\n"
            "t->           := l\n"
            "/* m           <memo field> */\n"
            "t->           := n\n"
            "t->           := f\n"
            "t->           := \n"
            "t->           := c\n");
  EXPECT_EQ(section(text, "aDbf  := {}\n\n", "\n/* dbcreate"),
            "aadd(aDbf, { \"          \",\"C\", 10,  0 } )\n"
            "aadd(aDbf, { \"          \",\"D\",  8,  0 } )\n"
            "aadd(aDbf, { \"          \",\"L\",  1,  0 } )\n"
            "aadd(aDbf, { \"          \",\"M\", 10,  0 } )\n"
            "aadd(aDbf, { \"          \",\"N\", 10,  2 } )\n"
            "aadd(aDbf, { \"          \",\"F\", 12,  3 } )\n"
            "aadd(aDbf, { \"          \",\"\",  4,  0 } )\n"
            "aadd(aDbf, { \"          \",\"c\",  5,  0 } )\n");
  EXPECT_EQ(text.find('\0'), std::string::npos);
}

TEST(Fragment, NoFieldsGivesOnlyTheFrame) {
  // With no entries there is no priv line, but every heading, dbcommit() and the empty structure
  // array are still written.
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
  // The path is far longer than usual so that any fixed limit on its length would show as a cut in
  // the heading or the closing line.
  const std::string path = std::string(5000, 'd') + "/customer.dbf";
  TableLayout layout;
  layout.fields = customer_fields();
  const std::string text = fragment_for(layout, path);
  // The path is listed in capitals, directories included, while its separators stay as they are.
  const std::string listed = std::string(5000, 'D') + "/CUSTOMER.DBF";
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix without scanning the long text.
  EXPECT_EQ(text.rfind("/* FILENAME: " + listed + " */\n\n", 0), 0u);
  const std::string trailer = "/*================================================= End Of " + listed + " */\n\n";
  EXPECT_EQ(text.substr(text.size() - trailer.size()), trailer);
}

}  // namespace
