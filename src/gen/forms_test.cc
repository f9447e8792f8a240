/*
 * Builds small dBASE tables in memory, composes their Clipper fragments and compares the text and
 * the "Written another way" note byte for byte. One helper goes through compose_fragment as the
 * program does; the other calls table_forms and compose_with_forms directly, so the two results
 * can be set against each other for the same fields and path. Fixed tables pin what each form
 * looks like and the reason its note gives, while random and edge-length tables check that the two
 * routes agree. Nothing is shared between tests, and the text conventions are UTF-8 throughout, so
 * results do not hang on the system's code page.
 */
#include "gen/forms.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gen/fragment.h"
#include "table_fixture.h"

namespace {

// The two results of one compose_fragment call: the text comes back through a pointer, the note as
// the return value.
struct Composed {
  std::string text;
  // Ends in a line feed, or is empty when no name needed another form.
  std::string note;
};

// Only the fields are set; the rest of the layout keeps its defaults. The table lives until the
// end of the compose_fragment statement, which is long enough because text and note are strings of
// their own.
Composed compose(const std::vector<FieldLayout>& fields, const std::string& path) {
  TableLayout layout;
  layout.fields = fields;
  Composed c;
  c.note = compose_fragment(*table_of(make_table(layout)), path, &c.text, utf8_conventions());
  return c;
}

// The fragment as the forms write it, whether or not the table needs them.
std::string compose_in_forms(const std::vector<FieldLayout>& fields, const std::string& path) {
  TableLayout layout;
  layout.fields = fields;
  const std::unique_ptr<Table> table = table_of(make_table(layout));
  // The path goes in twice, in different shapes: cut down to the alias here, and as the comments
  // list it in the call below.
  const TableForms forms = table_forms(*table, alias_of(path, utf8_conventions()), utf8_conventions());
  std::string text;
  compose_with_forms(*table, forms, listed_path_in_comment(path, utf8_conventions()), &text);
  return text;
}

// The fields interact, so their order matters. CNAME makes NAME's variable cName a field's name,
// hence m->cName. E-MAIL takes cE_mail first, so E_MAIL gets the digit, yet only E-MAIL goes by
// position, as field 5, because its stored name holds a byte that cannot stand in a name. ADBF
// sends the array through m->, and IL would give nIl, which reads as NIL.
TEST(Forms, EveryFormInOneFragment) {
  const Composed c = compose({{"OTE", 'N', 5, 0},
                              {"NAME", 'C', 8, 0},
                              {"CNAME", 'C', 8, 0},
                              {"IL", 'N', 3, 0},
                              {"E-MAIL", 'C', 10, 0},
                              {"E_MAIL", 'C', 12, 0},
                              {"ADBF", 'L', 1, 0},
                              {"NOTES", 'M', 10, 0}},
                             "NOTE.DBF");
  // Padding follows the form: m->nOte fills 14 columns (three for m->, one for the prefix, ten for
  // the name) and cCname fills 11. In the array, "e"+chr(45)+"mail    " still makes ten
  // characters, as the four blanks go into the last quoted run.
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
  // The full note is too wide, so it is cut to 76 characters and "..." brings it to 79; the line
  // feed comes on top. Groups after the cut, such as the positions, do not show.
  EXPECT_EQ(c.note,
            "Written another way: alias note_ (command); m->aDbf (field), m->nOte (comman...\n");
}

// The alias: only one that the compiler would read otherwise changes.
TEST(Forms, Aliases) {
  struct Case {
    const char* path;
    const char* alias;  // as the loads write it
    const char* note;
  };
  // A dot is the reason given before any other: 1.5 becomes 1_5, then _1_5 for its leading digit,
  // but the note says dot. Among single letters, B and K are work areas, M is reserved, and T and
  // L stay plain.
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
    const Composed composed = compose({{"NAME", 'C', 5, 0}}, c.path);
    EXPECT_NE(composed.text.find("cName       := " + std::string(c.alias) + "->name\n"), std::string::npos)
        << c.path << "\n"
        << composed.text;
    EXPECT_EQ(composed.note, c.note) << c.path;
    // The note can stand for the alias alone here, since the single field NAME needs no form of
    // its own.
    const std::string head_note = composed.note.empty() ? "" : " -- use <table> alias " + std::string(c.alias);
    // The whole first line is compared, so a head that names an alias without need fails too.
    EXPECT_EQ(composed.text.substr(0, composed.text.find('\n')),
              "/* FILENAME: " + listed_path_in_comment(c.path, utf8_conventions()) + head_note + " */")
        << c.path;
  }
}

// Variables the compiler would read as something else, one field against
// a plain one, with the lines that show it.
TEST(Forms, Variables) {
  struct Case {
    std::vector<FieldLayout> fields;
    const char* load;  // the first load line
    const char* note;
  };
  // The alias t is plain, so every note comes from the fields. A type byte of 0 gives no prefix,
  // which leaves Name equal to its own field and needs m->; a type of '.' gives the prefix '_',
  // and _Name clashes with nothing. The second of two equal names is loaded by position, because
  // its name would reach the first.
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
       "Written another way: by position: field 1; by codes: name 1\n"},
      {{{"NAME", '.', 5, 0}}, "_Name       := t->name\n", ""},
  };
  for (const Case& c : cases) {
    const Composed composed = compose(c.fields, "T.DBF");
    // The section's heading is part of the search, which ties the load to the first line and makes
    // an unexpected m-> in front of it fail.
    EXPECT_NE(composed.text.find("/* fill variables with field data */\n" + std::string(c.load)), std::string::npos)
        << c.fields[0].name << "\n"
        << composed.text;
    EXPECT_EQ(composed.note, c.note) << c.fields[0].name;
  }
}

// A table that needs no form is written by the fast composer; the forms
// would write the very same bytes for it, and for any table the fast
// composer writes the forms' bytes: it never takes one that needs a form.
TEST(Forms, TheFastComposerAndTheFormsAgreeOnEveryTable) {
  // With a fixed seed, a failing round draws the same table again when the test is rerun.
  std::mt19937 random(26);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* const kPaths[] = {"T.DBF", "customer.dbf", "B.DBF", "NOTE.DBF", "a.b.dbf", "2024.dbf", "m.dbf"};
  // Several names clash only in company: BCDEFGHIJ of type A gives aBcdefghij, which is the field
  // ABCDEFGHIJ, and a drawn name may also repeat.
  const char* const kNames[] = {"NAME", "CNAME", "OTE", "IL", "NIL", "ADBF", "DBF", "E-MAIL", "E_MAIL", "X.Y",
                                "name", "ELSE", "F", "A\x80", "1ST", "", "ABCDEFGHIJ", "BCDEFGHIJ"};
  // The zero byte is one of the twelve types, so the draw below uses sizeof less the closing zero;
  // strlen would stop at ten.
  const char kTypes[] = "CNDLMAITRF\0.";
  int with_forms = 0;
  int plain = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<FieldLayout> fields;
    // From none to five fields, so the table without fields is compared as well.
    const int count = pick(6);
    for (int i = 0; i < count; ++i) {
      std::string name = kNames[pick(sizeof kNames / sizeof kNames[0])];
      // About half the names become a letter and a number, such as Q7, which seldom need a form;
      // without them few tables would stay plain.
      if (pick(2) == 0) name = std::string(1, static_cast<char>('A' + pick(26))) + std::to_string(pick(100));
      fields.push_back({name, kTypes[pick(sizeof kTypes - 1)], static_cast<std::uint8_t>(1 + pick(20)), 0});
    }
    const std::string path = kPaths[pick(sizeof kPaths / sizeof kPaths[0])];
    const Composed composed = compose(fields, path);
    EXPECT_EQ(composed.text, compose_in_forms(fields, path)) << round;
    ++(composed.note.empty() ? plain : with_forms);
  }
  // Both kinds were drawn.
  EXPECT_GT(plain, 100);
  EXPECT_GT(with_forms, 100);
}

// The random tables above seldom bring a declaration line to exactly 68
// bytes, where it ends: the forms end their lines where the fast composer
// does, on both sides of that length, for a middle entry and the last.
TEST(Forms, DeclarationLinesEndWhereTheFastComposerEndsThem) {
  const std::vector<FieldLayout> four = {{"AAAAAAAAAA", 'C', 1, 0}, {"BBBBBBBBBB", 'C', 1, 0},
                                       {"CCCCCCCCCC", 'C', 1, 0}, {"DDDDDDDDDD", 'C', 1, 0}};
  // After four 13-byte entries the line holds 57 bytes; the fifth decides.
  const std::vector<std::vector<FieldLayout>> fifth_and_after = {
      {{"EEEEEEEEEE", 'C', 1, 0}, {"F", 'C', 1, 0}},  // passes 68
      {{"EEEEEEEE", 'C', 1, 0}, {"F", 'C', 1, 0}},    // reaches 68
      {{"EEEEEEE", 'C', 1, 0}, {"F", 'C', 1, 0}},     // reaches 67
      {{"EEEEEEEEE", 'C', 1, 0}},                     // the last, reaching 68
      {{"EEEEEEEE", 'C', 1, 0}},                      // the last, reaching 67
  };
  // An entry is the prefix, the name and ", ", or one blank when last. Eight letters thus add 11
  // bytes in the middle, 57 + 11 = 68, and the line ends with F on a new priv line; as the last
  // entry they add 10 and stop at 67.
  for (const std::vector<FieldLayout>& more : fifth_and_after) {
    std::vector<FieldLayout> fields = four;
    fields.insert(fields.end(), more.begin(), more.end());
    SCOPED_TRACE(fields[4].name + (more.size() > 1 ? " then F" : " last"));
    EXPECT_EQ(compose_in_forms(fields, "T.DBF"), compose(fields, "T.DBF").text);
  }
}

// An ordinary table under a path with a drive and folders: the empty note shows that nothing was
// respelled, and the forms must then add no byte.
TEST(Forms, TheCustomerTableNeedsNone) {
  const Composed c = compose(customer_fields(), "C:\\DATA\\Customer.dbf");
  EXPECT_EQ(c.note, "");
  EXPECT_EQ(c.text, compose_in_forms(customer_fields(), "C:\\DATA\\Customer.dbf"));
}

}  // namespace
