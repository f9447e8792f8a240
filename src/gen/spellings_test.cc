#include "gen/spellings.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "code_pages.h"
#include "fragment_invariants.h"
#include "gen/fragment.h"
#include "table_fixture.h"

namespace {

Fragment compose(const std::vector<FieldLayout>& fields, const std::string& path,
                 const TextConventions& conventions = utf8_conventions()) {
  TableLayout layout;
  layout.fields = fields;
  return compose_fragment(*table_of(make_table(layout)), path, conventions);
}

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A table, the lines its fragment must hold, and its screen line.
struct LinesCase {
  const char* what;
  std::vector<FieldLayout> fields;
  std::vector<std::string> lines;  // each a whole line, its line feed included
  std::string screen_line;
};

void expect_lines(const LinesCase& c, const TextConventions& conventions = utf8_conventions()) {
  SCOPED_TRACE(c.what);
  const Fragment f = compose(c.fields, "T.DBF", conventions);
  for (const std::string& line : c.lines) EXPECT_TRUE(holds("\n" + f.text, "\n" + line)) << line << f.text;
  EXPECT_EQ(f.screen_line, c.screen_line);
}

TEST(Spellings, EverySpellingInOneFragment) {
  const Fragment c = compose({{"OTE", 'N', 5, 0},
                              {"NAME", 'C', 8, 0},
                              {"CNAME", 'C', 8, 0},
                              {"IL", 'N', 3, 0},
                              {"E-MAIL", 'C', 10, 0},
                              {"E_MAIL", 'C', 12, 0},
                              {"ADBF", 'L', 1, 0},
                              {"NOTES", 'M', 10, 0}},
                             "NOTE.DBF");
  EXPECT_EQ(c.text,
            "/* FILENAME: NOTE.DBF -- use <table> alias note_ */\n"
            "\n"
            "/* declare variables */\n"
            "priv nOte, cName, cCname, nIl1, cE_mail, cE_mail1, lAdbf, mNotes \n"
            "\n"
            "/* initialize variables */\n"
            "m->nOte        := 0\n"
            "m->cName       := spac(8)\n"
            "cCname      := spac(8)\n"
            "nIl1        := 0\n"
            "cE_mail     := spac(10)\n"
            "cE_mail1    := spac(12)\n"
            "lAdbf       := .f.\n"
            "/* mNotes      := spac(4096) <memo field> */\n"
            "\n"
            "/* fill variables with field data */\n"
            "m->nOte        := note_->ote\n"
            "m->cName       := note_->name\n"
            "cCname      := note_->cname\n"
            "nIl1        := note_->il\n"
            "cE_mail     := note_->(fieldget(5))\n"
            "cE_mail1    := note_->e_mail\n"
            "lAdbf       := note_->adbf\n"
            "/* mNotes      <memo field> */\n"
            "\n"
            "/* put variables into fields */\n"
            "note_->ote        := m->nOte\n"
            "note_->name       := m->cName\n"
            "note_->cname      := cCname\n"
            "note_->il         := nIl1\n"
            "note_->(fieldput(5, cE_mail))\n"
            "note_->e_mail     := cE_mail1\n"
            "note_->adbf       := lAdbf\n"
            "/* mNotes      <memo field> */\n"
            "dbcommit()\n"
            "\n"
            "/* create structure array */\n"
            "m->aDbf  := {}\n"
            "\n"
            "aadd(m->aDbf, { \"ote       \",\"N\",  5,  0 } )\n"
            "aadd(m->aDbf, { \"name      \",\"C\",  8,  0 } )\n"
            "aadd(m->aDbf, { \"cname     \",\"C\",  8,  0 } )\n"
            "aadd(m->aDbf, { \"il        \",\"N\",  3,  0 } )\n"
            "aadd(m->aDbf, { \"e\"+chr(45)+\"mail    \",\"C\", 10,  0 } )\n"
            "aadd(m->aDbf, { \"e_mail    \",\"C\", 12,  0 } )\n"
            "aadd(m->aDbf, { \"adbf      \",\"L\",  1,  0 } )\n"
            "aadd(m->aDbf, { \"notes     \",\"M\", 10,  0 } )\n"
            "\n"
            "/* dbcreate(<yourDbf>,m->aDbf) */\n"
            "/*================================================= End Of NOTE.DBF */\n"
            "\n");
  EXPECT_EQ(c.screen_line,
            "Written another way: alias note_ (command); m->aDbf (field), m->nOte (comman...\n");
}

// The alias: only one that the compiler would read otherwise changes.
TEST(Spellings, Aliases) {
  struct Case {
    const char* path;
    const char* alias;  // as the loads write it
    const char* note;
  };
  const Case cases[] = {
      {"CUSTOMER.DBF", "customer", ""},
      {"T.DBF", "t", ""},
      {"L.DBF", "l", ""},
      {"B.DBF", "b_", "Written another way: alias b_ (work area)\n"},
      {"k.dbf", "k_", "Written another way: alias k_ (work area)\n"},
      {"2024.DBF", "_2024", "Written another way: alias _2024 (work area)\n"},
      {"01.DBF", "_01", "Written another way: alias _01 (work area)\n"},
      {"M.DBF", "m_", "Written another way: alias m_ (reserved)\n"},
      {"MEMVA.DBF", "memva_", "Written another way: alias memva_ (reserved)\n"},
      {"_FIEL.DBF", "_fiel_", "Written another way: alias _fiel_ (reserved)\n"},
      {"NIL.DBF", "nil_", "Written another way: alias nil_ (reserved)\n"},
      {"RELEASE.DBF", "release_", "Written another way: alias release_ (command)\n"},
      {"SELE.DBF", "sele_", "Written another way: alias sele_ (command)\n"},
      {"RUN.DBF", "run_", "Written another way: alias run_ (command)\n"},
      {"IF.DBF", "if_", "Written another way: alias if_ (command)\n"},
      {".NOT.X.DBF", "_not_x", "Written another way: alias _not_x (dot)\n"},
      {"C:/DATA/Mixed.Case.Dbf", "mixed_ca", "Written another way: alias mixed_ca (dot)\n"},
      {"1.5.DBF", "_1_5", "Written another way: alias _1_5 (dot)\n"},
      // Only the structure array's own name yields, not a name it begins.
      {"ADBF.DBF", "adbf_", "Written another way: alias adbf_ (aDbf)\n"},
      {"ADBFX.DBF", "adbfx", ""},
      {"ADBF1.DBF", "adbf1", ""},
  };
  for (const Case& c : cases) {
    const Fragment composed = compose({{"NAME", 'C', 5, 0}}, c.path);
    EXPECT_NE(composed.text.find("cName       := " + std::string(c.alias) + "->name\n"), std::string::npos)
        << c.path << "\n"
        << composed.text;
    EXPECT_EQ(composed.screen_line, c.note) << c.path;
    const std::string head_note = composed.screen_line.empty() ? "" : " -- use <table> alias " + std::string(c.alias);
    EXPECT_EQ(composed.text.substr(0, composed.text.find('\n')),
              "/* FILENAME: " + listed_path_in_comment(c.path, utf8_conventions()) + head_note + " */")
        << c.path;
  }
}

// Variables the compiler would read as something else, one field against
// a standard one, with the lines that show it.
TEST(Spellings, Variables) {
  struct Case {
    std::vector<FieldLayout> fields;
    const char* load;  // the first load line
    const char* note;
  };
  const Case cases[] = {
      {{{"OTE", 'N', 5, 0}}, "m->nOte        := t->ote\n", "Written another way: m->nOte (command)\n"},
      {{{"EXTBLOCK", 'T', 8, 0}}, "m->tExtblock   := t->extblock\n", "Written another way: m->tExtblock (command)\n"},
      {{{"UN", 'R', 3, 0}}, "m->rUn         := t->un\n", "Written another way: m->rUn (command)\n"},
      {{{"ELE", 'D', 8, 0}}, "m->dEle        := t->ele\n", "Written another way: m->dEle (command)\n"},
      {{{"F", 'I', 4, 0}}, "m->iF          := t->f\n", "Written another way: m->iF (command)\n"},
      {{{"IL", 'N', 3, 0}}, "nIl1        := t->il\n", "Written another way: apart: nIl1 (NIL)\n"},
      {{{"DBF", 'A', 3, 0}}, "aDbf1       := t->dbf\n", "Written another way: apart: aDbf1 (aDbf)\n"},
      {{{"NAME", 'C', 5, 0}, {"CNAME", 'C', 5, 0}},
       "m->cName       := t->name\n",
       "Written another way: m->cName (field)\n"},
      {{{"NAME", 0, 5, 0}}, "m->Name       := t->name\n", "Written another way: m->Name (field)\n"},
      {{{"NIL", 'C', 3, 0}},
       "cNil        := t->(fieldget(1))\n",
       "Written another way: by position: field 1\n"},
      {{{"NAME", 'C', 5, 0}, {"Name", 'C', 5, 0}},
       "cName       := t->name\ncName1      := t->(fieldget(2))\n",
       "Written another way: apart: cName1 (repeated); by position: field 2\n"},
      {{{"X.AND.Y", 'C', 5, 0}},
       "cX_and_y    := t->(fieldget(1))\n",
       "Written another way: by position: field 1\n"},
      {{{"NAME", '.', 5, 0}}, "_Name       := t->name\n", ""},
  };
  for (const Case& c : cases) {
    const Fragment composed = compose(c.fields, "T.DBF");
    EXPECT_NE(composed.text.find("/* fill variables with field data */\n" + std::string(c.load)), std::string::npos)
        << c.fields[0].name << "\n"
        << composed.text;
    EXPECT_EQ(composed.screen_line, c.note) << c.fields[0].name;
  }
}

// Harbour drops the blanks, tabs and line feeds around a field's name, so
// the names are compared so trimmed: a variable that is such a field's name
// is written m->, and the array m->aDbf where such a field is ADBF. Without
// it, t->name := cName would copy field CNAME into NAME.
TEST(Spellings, NamesAreComparedAsHarbourTrimsThem) {
  const LinesCase cases[] = {
      {"a trailing blank",
       {{"NAME", 'C', 8, 0}, {"CNAME ", 'C', 8, 0}},
       {"m->cName       := t->name\n", "t->name       := m->cName\n", "t->(fieldput(2, cCname_))\n",
        "aadd(aDbf, { \"cname\"+chr(32)+\"    \",\"C\",  8,  0 } )\n"},
       "Written another way: m->cName (field); by position: field 2; by codes: name 2\n"},
      {"a leading blank",
       {{"NAME", 'C', 8, 0}, {" CNAME", 'C', 8, 0}},
       {"m->cName       := t->name\n"},
       "Written another way: m->cName (field); by position: field 2; by codes: name 2\n"},
      {"two trailing blanks",
       {{"TOTAL", 'N', 6, 0}, {"NTOTAL  ", 'N', 6, 0}},
       {"t->total      := m->nTotal\n"},
       "Written another way: m->nTotal (field); by position: field 2; by codes: name 2\n"},
      {"a tab", {{"NAME", 'C', 8, 0}, {"CNAME\t", 'C', 8, 0}}, {"m->cName       := t->name\n"},
       "Written another way: m->cName (field); by position: field 2; by codes: name 2\n"},
      {"a line feed", {{"\nCNAME", 'C', 8, 0}, {"NAME", 'C', 8, 0}}, {"t->name       := m->cName\n"},
       "Written another way: m->cName (field); by position: field 1; by codes: name 1\n"},
      {"ADBF and a blank",
       {{"ADBF ", 'C', 4, 0}, {"NAME", 'C', 4, 0}},
       {"m->aDbf  := {}\n", "aadd(m->aDbf, { \"name      \",\"C\",  4,  0 } )\n"},
       "Written another way: m->aDbf (field); by position: field 1; by codes: name 1\n"},
      // NAME twice: the second is stored by position, and its variable is
      // not cName1, which field 3 is once trimmed.
      {"a number that a trimmed name holds",
       {{"NAME", 'C', 5, 0}, {"NAME", 'C', 6, 0}, {" CNAME1", 'C', 7, 0}},
       {"priv cName, cName2, c_cname1 \n", "t->(fieldput(2, cName2))\n", "t->(fieldput(3, c_cname1))\n"},
       "Written another way: apart: cName2 (repeated); by position: field 2, 3; by c...\n"},
      // Trimmed, two names are one: the later one is reached by position.
      {"a name that repeats once trimmed",
       {{"NAME", 'C', 5, 0}, {"NAME ", 'N', 6, 0}},
       {"cName       := t->name\n", "nName_      := t->(fieldget(2))\n"},
       "Written another way: by position: field 2; by codes: name 2\n"},
  };
  for (const LinesCase& c : cases) expect_lines(c);
}

// Clipper tells identifiers by their first 10 characters: no two of one
// fragment agree in them, and a variable that agrees with a field's name in
// them is written m->. The later one is written as its first characters
// and the lowest number that sets it apart, within 10 characters.
TEST(Spellings, NoTwoIdentifiersAgreeInTheirFirstTenCharacters) {
  const LinesCase cases[] = {
      {"ADDR_LINE1 and ADDR_LINE2",
       {{"ADDR_LINE1", 'C', 30, 0}, {"ADDR_LINE2", 'C', 30, 0}},
       {"priv cAddr_line1, cAddr_lin1 \n", "cAddr_line1 := t->addr_line1\n", "cAddr_lin1  := t->addr_line2\n",
        "t->addr_line2 := cAddr_lin1\n"},
       "Written another way: apart: cAddr_lin1 (10 characters)\n"},
      {"QUANTITY01 and QUANTITY02",
       {{"QUANTITY01", 'N', 5, 0}, {"QUANTITY02", 'N', 5, 0}},
       {"priv nQuantity01, nQuantity1 \n"},
       "Written another way: apart: nQuantity1 (10 characters)\n"},
      {"ArcView's id fields",
       {{"COLUMBUS_", 'N', 11, 0}, {"COLUMBUS_I", 'N', 11, 0}},
       {"priv nColumbus_, nColumbus1 \n", "t->columbus_i := nColumbus1\n"},
       "Written another way: apart: nColumbus1 (10 characters)\n"},
      {"a variable that a field's name is in 10 characters",
       {{"CUSTOMERID", 'C', 8, 0}, {"CCUSTOMERI", 'C', 8, 0}},
       {"m->cCustomerid := t->customerid\n", "t->customerid := m->cCustomerid\n", "cCcustomeri := t->ccustomeri\n"},
       "Written another way: m->cCustomerid (field)\n"},
      {"a field's name after the variable it agrees with",
       {{"CCUSTOMERI", 'C', 8, 0}, {"CUSTOMERID", 'C', 8, 0}},
       {"m->cCustomerid := t->customerid\n"},
       "Written another way: m->cCustomerid (field)\n"},
      // The number stays within 10 characters, where it used to go past them.
      {"a repeated ten-character name",
       {{"CUSTOMERID", 'C', 8, 0}, {"customerid", 'C', 8, 0}, {"CustomerId", 'C', 8, 0}},
       {"priv cCustomerid, cCustomer1, cCustomer2 \n", "t->(fieldput(3, cCustomer2))\n"},
       "Written another way: apart: cCustomer1 (repeated), cCustomer2 (repeated); by...\n"},
      // With no type letter the variable is the field's name, here the alias.
      {"a variable that is the alias",
       {{"T", 0, 1, 0}, {"", 'T', 1, 0}},
       {"priv T1, t \n", "T1         := t->t\n"},
       "Written another way: apart: T1 (alias); cannot compile: field 2\n"},
      {"a variable that would be aDbf in 10 characters",
       {{"DBF", 'A', 3, 0}},
       {"aDbf1       := t->dbf\n"},
       "Written another way: apart: aDbf1 (aDbf)\n"},
      {"ten characters with two digits to fit",
       {{"ITEMNUMBER", 'N', 3, 0}, {"ITEMNUMBE1", 'N', 3, 0}, {"ITEMNUMBE2", 'N', 3, 0},
        {"ITEMNUMBE3", 'N', 3, 0}, {"ITEMNUMBE4", 'N', 3, 0}, {"ITEMNUMBE5", 'N', 3, 0},
        {"ITEMNUMBE6", 'N', 3, 0}, {"ITEMNUMBE7", 'N', 3, 0}, {"ITEMNUMBE8", 'N', 3, 0},
        {"ITEMNUMBE9", 'N', 3, 0}, {"ITEMNUMBEX", 'N', 3, 0}},
       {"nItemnumb9  := t->itemnumbe9\n", "nItemnum10  := t->itemnumbex\n"},
       "Written another way: apart: nItemnumb1 (10 characters), nItemnumb2 (10 chara...\n"},
  };
  for (const LinesCase& c : cases) expect_lines(c);
}

// A variable of a field stored by position is still read as a field of the
// table inside alias->( ... ): it keeps its m->.
TEST(Spellings, AVariableStoredByPositionKeepsItsMemvar) {
  const Fragment f = compose({{"E-MAIL", 'C', 10, 0}, {"CE_MAIL", 'C', 10, 0}}, "T.DBF");
  EXPECT_TRUE(holds(f.text, "\nm->cE_mail     := t->(fieldget(1))\n")) << f.text;
  EXPECT_TRUE(holds(f.text, "\nt->(fieldput(1, m->cE_mail))\n")) << f.text;
  EXPECT_TRUE(holds(f.text, "\nt->ce_mail    := cCe_mail\n")) << f.text;
  EXPECT_EQ(f.screen_line, "Written another way: m->cE_mail (field); by position: field 1; by codes: name 1\n");
}


// A field of a type that gets no initialisation (F, A) still owns its
// respelling: the fields after it keep theirs in every section, the
// initialisations included.
TEST(Spellings, AFieldWithoutAnInitialisationKeepsItsRespellingToItself) {
  const Fragment f = compose(
      {{"A-B", 'F', 8, 2}, {"DBF", 'A', 3, 0}, {"NAME", 'C', 5, 0}, {"Name", 'C', 6, 0}, {"X-Y", 'C', 3, 0}}, "T.DBF");
  EXPECT_TRUE(holds(f.text, "\npriv fA_b, aDbf1, cName, cName1, cX_y \n")) << f.text;
  EXPECT_TRUE(holds(f.text,
                    "/* initialize variables */\n"
                    "cName       := spac(5)\n"
                    "cName1      := spac(6)\n"
                    "cX_y        := spac(3)\n"
                    "\n"))
      << f.text;
  EXPECT_TRUE(holds(f.text, "\ncName1      := t->(fieldget(4))\ncX_y        := t->(fieldget(5))\n")) << f.text;
  EXPECT_TRUE(holds(f.text, "\nt->(fieldput(4, cName1))\nt->(fieldput(5, cX_y))\n")) << f.text;
  EXPECT_TRUE(holds(f.text, "\naadd(aDbf, { \"x\"+chr(45)+\"y       \",\"C\",  3,  0 } )\n")) << f.text;
}
// A double-byte character is compared as it stands: its second byte is
// never folded and never counts as a changed byte, in a table of ordinary
// names or among names written another way.
TEST(Spellings, ADoubleByteNameIsSpelledTheSameWhateverItsNeighbours) {
  const std::string a = "\x83\x41";   // ア in code page 932
  const std::string small = "\x83\x61";  // a character of its own, not ア lower-cased
  for (const TextConventions* conventions : {&kCp932, &kCp936}) {
    const Fragment alone = compose({{a, 'C', 4, 0}}, "T.DBF", *conventions);
    const Fragment among = compose({{a, 'C', 4, 0}, {"OTE", 'N', 3, 0}, {"E-MAIL", 'C', 5, 0}, {"NAME", 'C', 3, 0},
                                    {"NAME", 'C', 3, 0}},
                                   "NOTE.DBF", *conventions);
    EXPECT_TRUE(holds(alone.text, "\nc" + a + "         := t->" + a + "\n")) << alone.text;
    EXPECT_TRUE(holds(among.text, "\nc" + a + "         := note_->" + a + "\n")) << among.text;
    EXPECT_TRUE(holds(among.text, "aadd(aDbf, { \"" + a + "        \",\"C\"")) << among.text;
    EXPECT_EQ(alone.screen_line, "Cannot compile: field 1\n");
    EXPECT_EQ(among.screen_line,
              "Written another way: alias note_ (command); m->nOte (command); apart: cName1...\n");
    // Two characters that differ in their second bytes' case are two names.
    const Fragment two = compose({{a, 'C', 4, 0}, {small, 'C', 4, 0}}, "T.DBF", *conventions);
    EXPECT_TRUE(holds(two.text, "priv c" + a + ", c" + small + " \n")) << two.text;
    EXPECT_TRUE(holds(two.text, "\nt->" + small + "         := c" + small + "\n")) << two.text;
    EXPECT_EQ(two.screen_line, "Cannot compile: field 1, 2\n");
  }
  // In UTF-8 the same bytes are single characters: A and a are one letter.
  const Fragment utf8 = compose({{a, 'C', 4, 0}, {small, 'C', 4, 0}}, "T.DBF");
  EXPECT_TRUE(holds(utf8.text, "t->(fieldput(2, c\x83\x61" "1))\n")) << utf8.text;
}

// The screen line names only what the fragment writes another way, and the
// fields whose lines cannot compile.
TEST(Spellings, TheScreenLineNamesWhatIsWrittenAndWhatCannotCompile) {
  const LinesCase cases[] = {
      // A memo's variable is only declared, never written m->.
      {"a memo whose variable is a command", {{"ENU", 'M', 10, 0}}, {"/* mEnu        <memo field> */\n"}, ""},
      {"a memo whose variable is a field's name",
       {{"NOTES", 'M', 10, 0}, {"MNOTES", 'C', 3, 0}},
       {"/* mNotes      := spac(4096) <memo field> */\n"},
       ""},
      // A dot is written as it is in the structure array: no code.
      {"a dot", {{"A.B", 'C', 3, 0}}, {"aadd(aDbf, { \"a.b       \",\"C\",  3,  0 } )\n"},
       "Written another way: by position: field 1\n"},
      {"a high byte", {{"CAF\xc9", 'C', 4, 0}, {"NAME", 'C', 3, 0}}, {}, "Cannot compile: field 1\n"},
      // The 9th and 10th bytes of a name count as the first eight do.
      {"a high byte 9th", {{"ABCDEFGH\xc9", 'C', 4, 0}}, {}, "Cannot compile: field 1\n"},
      {"a high byte 10th", {{"ABCDEFGHI\xc9", 'C', 4, 0}}, {}, "Cannot compile: field 1\n"},
      {"a dot 9th",
       {{"ABCDEFGH.I", 'C', 4, 0}},
       {"cAbcdefgh_i := t->(fieldget(1))\n", "aadd(aDbf, { \"abcdefgh.i\",\"C\",  4,  0 } )\n"},
       "Written another way: by position: field 1\n"},
      {"an odd byte 10th",
       {{"ABCDEFGHI-", 'C', 4, 0}},
       {"t->(fieldput(1, cAbcdefghi_))\n", "aadd(aDbf, { \"abcdefghi\"+chr(45),\"C\",  4,  0 } )\n"},
       "Written another way: by position: field 1; by codes: name 1\n"},
      // The reason is the variable it agrees with, not a field's name met first.
      {"repeated after a field's name",
       {{"CNAME", 'C', 3, 0}, {"NAME", 'C', 3, 0}, {"Name", 'C', 3, 0}},
       {"cName1      := t->(fieldget(3))\n"},
       "Written another way: m->cName (field); apart: cName1 (repeated); by position...\n"},
      {"a digit first", {{"NAME", 'C', 4, 0}, {"1ST", 'C', 3, 0}}, {}, "Cannot compile: field 2\n"},
      {"a digit as the type", {{"NAME", '1', 4, 0}}, {}, "Cannot compile: field 1\n"},
      {"no name", {{"", 'C', 4, 0}}, {}, "Cannot compile: field 1\n"},
      {"a memo with no name", {{"", 'M', 4, 0}}, {}, ""},
      {"a digit first, stored by position",
       {{"1-A", 'C', 4, 0}},
       {"t->(fieldput(1, c1_a))\n"},
       "Written another way: by position: field 1; by codes: name 1\n"},
      {"both",
       {{"OTE", 'N', 3, 0}, {"1ST", 'C', 3, 0}},
       {},
       "Written another way: m->nOte (command); cannot compile: field 2\n"},
  };
  for (const LinesCase& c : cases) expect_lines(c);
  EXPECT_EQ(compose({{"NAME", 'C', 4, 0}}, "caf\xc3\xa9.dbf").screen_line, "Cannot compile: alias\n");
  EXPECT_EQ(compose({{"1ST", 'C', 4, 0}}, ".dbf").screen_line, "Cannot compile: alias, field 1\n");
  EXPECT_EQ(compose({{"NOTES", 'M', 4, 0}}, ".dbf").screen_line, "");
}

// DEL is no second byte in any double-byte code page: after a lead byte it
// is a byte of its own, which a name cannot hold, and the lead byte alone.
TEST(Spellings, ALeadByteBeforeADelIsNoCharacter) {
  for (const TextConventions* conventions : {&kCp932, &kCp936}) {
    const Fragment f = compose({{"A\x83\x7f", 'C', 4, 0}}, "T.DBF", *conventions);
    EXPECT_EQ(f.text.find('\x7f'), std::string::npos) << f.text;
    EXPECT_TRUE(holds(f.text, "\ncA\x83_        := t->(fieldget(1))\n")) << f.text;
    EXPECT_TRUE(holds(f.text, "\naadd(aDbf, { \"a\x83\"+chr(127)+\"       \",\"C\",  4,  0 } )\n")) << f.text;
  }
}

// Cut at 79 characters, by character: never inside a UTF-8 sequence or a
// double-byte character, wherever the cut falls.
TEST(Spellings, TheScreenLineIsCutByCharacter) {
  struct Conventions {
    const TextConventions* conventions;
    std::string character;  // two bytes, of one character
  };
  const Conventions all[] = {{&utf8_conventions(), "\xc3\x89"}, {&kCp932, "\x83\x41"}, {&kCp936, "\xb0\xa1"}};
  for (const Conventions& c : all) {
    for (std::size_t shift = 0; shift < 4; ++shift) {
      // Repeated names of double-byte characters, their variables listed
      // as set apart; a shift of the alias moves the cut along them.
      std::vector<FieldLayout> fields;
      for (int i = 0; i < 8; ++i) fields.push_back({c.character + c.character + c.character, 'C', 3, 0});
      const std::string path = std::string(1 + shift, 'X') + ".DBF";
      const std::string line = compose(fields, path, *c.conventions).screen_line;
      SCOPED_TRACE(line);
      ASSERT_GE(line.size(), 4u);
      const std::string cut = line.substr(0, line.size() - 1);
      EXPECT_EQ(character_count(cut, *c.conventions), 79u);
      EXPECT_EQ(cut.substr(cut.size() - 3), "...");
      // No character split: the text before the dots is whole characters,
      // which a terminal shows as they are.
      const std::string before = cut.substr(0, cut.size() - 3);
      EXPECT_EQ(bytes_of_characters(before, 76, *c.conventions), before.size());
      EXPECT_EQ(name_as_shown(before, true, *c.conventions), before);
    }
  }
  // A short line is not cut.
  EXPECT_EQ(compose({{"OTE", 'N', 3, 0}}, "T.DBF", kCp1252).screen_line, "Written another way: m->nOte (command)\n");
}

// Drawn tables, the same on every run, from names that agree in their first
// 10 characters or once trimmed, repeat, are the compiler's words or hold
// double-byte characters: under every code page's conventions, no fragment
// breaks the 10-character rule or the fragment's structure.
TEST(Spellings, NoDrawnTableBreaksTheTenCharacterRule) {
  std::mt19937 random(34);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const char* const kNames[] = {"ADDR_LINE1", "ADDR_LINE2", "ADDR_LINE", "CUSTOMERID", "CCUSTOMERI", "CUSTOMERI1",
                                "COLUMBUS_",  "COLUMBUS_I", "NAME",      "CNAME",      "CNAME ",     " CNAME1",
                                "NAME\t",     "\nNAME",     "OTE",       "IL",         "NIL",        "ADBF",
                                "ADBF ",      "DBF",        "E-MAIL",    "CE_MAIL",    "X.Y",        "",
                                "1ST",        "Z6007011901", "Z600701190", "\x83\x41",  "\x83\x61",   "\x83\x41X",
                                "\xb0\xa1\xb0\xa1", "ITEMNUMBER", "ITEMNUMBE1", "T",     "NOTE",       "CNOTE"};
  const char kTypes[] = "CCNNDLMA\0T";
  const char* const kPaths[] = {"T.DBF", "NOTE.DBF", "CNAME.DBF", "ADBF.DBF", "nil.dbf", "2024.DBF", "a.b.dbf"};
  const TextConventions* const kConventions[] = {&utf8_conventions(), &kCp932, &kCp936, &kCp1252};
  int respelled = 0;
  for (int round = 0; round < 2000; ++round) {
    std::vector<FieldLayout> fields;
    const std::size_t count = 1 + pick(14);
    for (std::size_t i = 0; i < count; ++i) {
      std::string name = kNames[pick(sizeof kNames / sizeof kNames[0])];
      if (pick(3) == 0 && name.size() >= 9) name[name.size() - 1] = static_cast<char>('0' + pick(10));
      fields.push_back({name.substr(0, 10), kTypes[pick(sizeof kTypes - 1)], static_cast<std::uint8_t>(1 + pick(9)), 0});
    }
    const std::string path = kPaths[pick(sizeof kPaths / sizeof kPaths[0])];
    for (const TextConventions* conventions : kConventions) {
      const Fragment f = compose(fields, path, *conventions);
      SCOPED_TRACE(f.text);
      ASSERT_EQ(broken_ten_character_rule(f.text, *conventions), "") << round;
      ASSERT_EQ(broken_fragment_invariant(f.text, path, count, true), "") << round;
      respelled += holds(f.screen_line, "apart:") ? 1 : 0;
    }
  }
  // The rule had work to do.
  EXPECT_GT(respelled, 200);
}

// The rule itself catches what Clipper would take for one name.
TEST(Spellings, TheTenCharacterRuleCatchesWhatItStates) {
  const std::string head = "/* FILENAME: T.DBF */\n\n/* declare variables */\n";
  const std::string two = head + "priv cAddr_line1, cAddr_line2 \n\n\n/* fill variables with field data */\n"
                                 "cAddr_line1 := t->addr_line1\n"
                                 "aadd(aDbf, { \"addr_line1\",\"C\",  1,  0 } )\n"
                                 "aadd(aDbf, { \"addr_line2\",\"C\",  1,  0 } )\n";
  EXPECT_NE(broken_ten_character_rule(two, utf8_conventions()), "");
  const std::string bare = head + "priv cCustomerid \n\n\n/* fill variables with field data */\n"
                                   "cCustomerid := t->customerid\n"
                                   "aadd(aDbf, { \"ccustomeri\",\"C\",  1,  0 } )\n";
  EXPECT_NE(broken_ten_character_rule(bare, utf8_conventions()), "");
  std::string memvar = bare;
  replace_all(&memvar, "\ncCustomerid :=", "\nm->cCustomerid :=");
  EXPECT_EQ(broken_ten_character_rule(memvar, utf8_conventions()), "");
  // Second bytes are not folded: two characters, two names; in UTF-8 the
  // same bytes are single characters, A and a alike.
  EXPECT_NE(ten_characters::key("c\x83\x41", kCp932), ten_characters::key("c\x83\x61", kCp932));
  EXPECT_EQ(ten_characters::key("c\x83\x41", utf8_conventions()), ten_characters::key("c\x83\x61", utf8_conventions()));
  // A name of more than 10 bytes is told by its first 10.
  EXPECT_EQ(ten_characters::key("cAddr_line1", kCp1252), ten_characters::key("CADDR_LINE2", kCp1252));
}

}  // namespace
