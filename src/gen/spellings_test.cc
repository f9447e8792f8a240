#include "gen/spellings.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gen/fragment.h"
#include "table_fixture.h"

namespace {

Fragment compose(const std::vector<FieldLayout>& fields, const std::string& path,
                 const TextConventions& conventions = utf8_conventions()) {
  TableLayout layout;
  layout.fields = fields;
  return compose_fragment(*table_of(make_table(layout)), path, conventions);
}

TEST(Spellings, EveryFormInOneFragment) {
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
// a plain one, with the lines that show it.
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

}  // namespace
