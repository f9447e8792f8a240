// Names and paths that hold bytes no xBase name holds, through the built
// tool: the fragment keeps the structure the tool gives it, whatever a
// field name, a type byte or the input path holds, and ordinary names keep
// their bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ascii_text.h"
#include "harness/expected.h"
#include "harness/folders.h"

namespace {

using Names = TableFolderTest;

// Each field's bytes stand for what a hostile or careless table could hold:
// the end of a comment and a shell command, the end of a string and a call,
// a line feed, a carriage return and the DOS end of file, a quote and the
// end of file as type bytes, a statement separator and macros, a private
// variable's initialiser that calls a function.
TEST_F(Names, FieldNamesAndTypeBytesCannotChangeTheFragmentsStructure) {
  TableLayout layout;
  layout.fields = {
      {"NAME", 'C', 20, 0},       {"*/RUN SH&&", 'M', 10, 0}, {"\"},X(),{\"", 'C', 5, 0},
      {"A\nB", 'N', 5, 2},        {"C\r\x1a", 'L', 1, 0},     {"D", '"', 3, 0},
      {"E;F&G", '\x1a', 4, 0},    {"A:=X()", 'M', 10, 0},
  };
  add_table("T.DBF", make_table(layout));
  const RunResult r = run({"T.DBF", "out.prg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "File Name          \x11\x10 T.DBF\n"
            "Number Of Fields   \x11\x10 8\n"
            "DBT File           \x11\x10 No\n"
            "Last Update        \x11\x10 07/15/91\n"
            "Number of Records  \x11\x10 0\n"
            "Structure Length   \x11\x10 289\n"
            "Record Length      \x11\x10 59\n"
            "File Size          \x11\x10 289\n"
            "\n"
            "Output written to out.prg\n"
            "Written another way: by position: field 3, 4, 5, 7; by codes: name 2, 3, 4, ...\n" +
                std::string(kClosing));
  EXPECT_EQ(read_file(path("out.prg")),
            "/* FILENAME: T.DBF */\n"
            "\n"
            "/* declare variables */\n"
            "priv cName, m__run_sh__, c___x_____, nA_b, lC__, _D, _E_f_g, mA__x__ \n"
            "\n"
            "\n"
            "/* initialize variables */\n"
            "cName       := spac(20)\n"
            "/* m__run_sh__ := spac(4096) <memo field> */\n"
            "c___x_____  := spac(5)\n"
            "nA_b        := 0\n"
            "lC__        := .f.\n"
            "/* mA__x__     := spac(4096) <memo field> */\n"
            "\n"
            "/* fill variables with field data */\n"
            "cName       := t->name\n"
            "/* m__run_sh__ <memo field> */\n"
            "c___x_____  := t->(fieldget(3))\n"
            "nA_b        := t->(fieldget(4))\n"
            "lC__        := t->(fieldget(5))\n"
            "_D          := t->d\n"
            "_E_f_g      := t->(fieldget(7))\n"
            "/* mA__x__     <memo field> */\n"
            "\n"
            "/* put variables into fields */\n"
            "t->name       := cName\n"
            "/* m__run_sh__ <memo field> */\n"
            "t->(fieldput(3, c___x_____))\n"
            "t->(fieldput(4, nA_b))\n"
            "t->(fieldput(5, lC__))\n"
            "t->d          := _D\n"
            "t->(fieldput(7, _E_f_g))\n"
            "/* mA__x__     <memo field> */\n"
            "dbcommit()\n"
            "\n"
            "/* create structure array */\n"
            "aDbf  := {}\n"
            "\n"
            "aadd(aDbf, { \"name      \",\"C\", 20,  0 } )\n"
            "aadd(aDbf, { chr(42)+chr(47)+\"run\"+chr(32)+\"sh\"+chr(38)+chr(38),\"M\", 10,  0 } )\n"
            "aadd(aDbf, { chr(34)+chr(125)+chr(44)+\"x\"+chr(40)+chr(41)+chr(44)+chr(123)+chr(34)+\" \",\"C\",  5,  0 } )\n"
            "aadd(aDbf, { \"a\"+chr(10)+\"b       \",\"N\",  5,  2 } )\n"
            "aadd(aDbf, { \"c\"+chr(13)+chr(26)+\"       \",\"L\",  1,  0 } )\n"
            "aadd(aDbf, { \"d         \",\"_\",  3,  0 } )\n"
            "aadd(aDbf, { \"e\"+chr(59)+\"f\"+chr(38)+\"g     \",\"_\",  4,  0 } )\n"
            "aadd(aDbf, { \"a\"+chr(58)+chr(61)+\"x\"+chr(40)+chr(41)+\"    \",\"M\", 10,  0 } )\n"
            "\n"
            "/* dbcreate(<yourDbf>,aDbf) */\n"
            "/*================================================= End Of T.DBF */\n"
            "\n");
}

// The customer fragment of the golden file for a table listed as `listed`
// under the alias `alias`.
std::string customer_fragment(const std::string& listed, const std::string& alias) {
  std::string text = read_file(std::string(DABFORGE_SOURCE_DIR) + "/tests/golden/customer.prg");
  EXPECT_EQ(replace_all(&text, "C:\\DATA\\CUSTOMER.DBF", listed), 2);
  EXPECT_EQ(replace_all(&text, "customer->", alias + "->"), 8);
  return text;
}

// Input paths that would end the fragment's comments or start lines of
// their own, and a UTF-8 name whose eighth byte falls inside a character.
// The screen, a pipe here, shows them as typed; the fragment in its
// neutral form. A Windows file name cannot hold these bytes.
TEST_F(Names, InputPathsCannotChangeTheFragmentsStructure) {
  if (tool_runs_under_wine()) GTEST_SKIP() << "Windows names cannot hold these bytes";
  ASSERT_EQ(mkdir(path("x*").c_str(), 0755), 0);
  struct Case {
    std::string table;   // as typed
    std::string listed;  // in the fragment's comments
    std::string alias;
    std::string screen_line = "";  // after the summary
  };
  const Case cases[] = {
      {"x*/RUN sh&&.DBF", "X*_RUN SH&&.DBF", "run_sh__"},
      {"t\nx.dbf", "T_X.DBF", "t_x"},
      {"a\r\x1a\x1b[2J.dbf", "A___[2J.DBF", "a____2j"},
      {"My \"Table\".dbf", "MY \"TABLE\".DBF", "my__tabl"},
      {"abcdefg\xc4\x85.DBF", "ABCDEFG\xc4\x85.DBF", "abcdefg"},  // abcdefgą
      // Latin-1 bytes stay as stored; no compiler takes them in a name.
      {"\xe9t\xe9.dbf", "\xe9T\xe9.DBF", "\xe9t\xe9", "Cannot compile: alias\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    add_customer(c.table);
    const RunResult r = run({c.table, "out.prg"});
    EXPECT_EQ(r.status, 0);
    std::string summary = kCustomerSummary;
    EXPECT_EQ(replace_all(&summary, "CUSTOMER.DBF", uppered(c.table)), 1);
    EXPECT_EQ(r.output, summary + "Output written to out.prg\n" + c.screen_line + kClosing);
    EXPECT_EQ(read_file(path("out.prg")), customer_fragment(c.listed, c.alias));
    std::remove(path("out.prg").c_str());
  }
}

}  // namespace
