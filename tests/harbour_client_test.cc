// The fragment in a real xBase compiler: each table's fragment is compiled
// with Harbour into a program that opens a copy of the table under the
// fragment's alias, with another table current and tables in the work areas
// a name could reach, and checks that the program does what the fragment
// says: each variable holds its own field's value, the store leaves every
// record as it was, aDbf is the table's structure and dbcreate() makes it
// again. A fragment that does not compile must fail at a line of the name
// that cannot be written. Harbour's bin folder comes from the environment's
// DABFORGE_HARBOUR_BIN, or the CMake cache variable of that name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "code_pages.h"
#include "fragment_invariants.h"
#include "gen/fragment.h"
#include "harness/folders.h"
#include "harness/run.h"
#include "table_fixture.h"
#include "text/text.h"

namespace {

// The work area the table is opened in, and the one current meanwhile.
constexpr int kTableArea = 20;
constexpr int kCurrentArea = 1;

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return text;
}

// One record's value for a field, as the record holds it; variant tells the
// tables apart, so that a value read from the wrong one shows.
std::string value_of(const FieldLayout& field, int index, int variant) {
  const int width = field.type == 'C' ? field.length + 256 * field.decimals : field.length;
  std::string value;
  switch (field.type) {
    case 'C': {
      value = std::string(1, static_cast<char>('a' + variant)) + std::to_string(index);
      break;
    }
    case 'N': {
      char digits[64];
      const double number = variant * 1000 + index + (field.decimals > 0 ? 0.5 : 0);
      std::snprintf(digits, sizeof digits, "%*.*f", width, field.decimals, number);
      value = digits;
      if (static_cast<int>(value.size()) > width) value = std::string(static_cast<std::size_t>(width - 1), ' ') + "1";
      break;
    }
    case 'D': {
      char date[32];
      std::snprintf(date, sizeof date, "20%02d%02d%02d", (10 + variant) % 100, 1 + index % 12, 1 + index % 28);
      value = date;
      break;
    }
    case 'L':
      value = variant == 0 ? "T" : "F";
      break;
    default:
      break;
  }
  value.resize(static_cast<std::size_t>(width), ' ');
  return value;
}

bool has_memo(const std::vector<FieldLayout>& fields) {
  for (const FieldLayout& f : fields)
    if (f.type == 'M') return true;
  return false;
}

// A table of one record, and the memo file it needs.
std::string table_bytes(const std::vector<FieldLayout>& fields, int variant) {
  TableLayout layout;
  layout.fields = fields;
  layout.records = 1;
  layout.version = has_memo(fields) ? 0x83 : 0x03;
  std::string bytes = make_table(layout) + " ";
  for (std::size_t i = 0; i < fields.size(); ++i) bytes += value_of(fields[i], static_cast<int>(i), variant);
  return bytes + "\x1a";
}

std::string empty_memo_file() { return std::string("\x01\0\0\0", 4) + std::string(508, '\0'); }

std::size_t header_length(const std::string& table) {
  return static_cast<std::size_t>(static_cast<unsigned char>(table[8]) | static_cast<unsigned char>(table[9]) << 8);
}

// The records of a table, its header (whose date a write changes) left out.
std::string records_of(const std::string& table) { return table.substr(std::min(header_length(table), table.size())); }

std::vector<std::string> declared_variables(const std::string& fragment) {
  std::vector<std::string> variables;
  std::istringstream lines(fragment);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("priv ", 0) != 0) continue;
    std::string word;
    for (std::size_t i = 5; i <= line.size(); ++i) {
      const char c = i < line.size() ? line[i] : ' ';
      if (c == ',' || c == ' ') {
        if (!word.empty()) variables.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
  }
  return variables;
}

// The alias the fragment's head names, or the one the path gives.
std::string fragment_alias(const std::string& fragment, const std::string& table_path) {
  const std::string note = " -- use <table> alias ";
  const std::size_t first_line_end = fragment.find('\n');
  const std::size_t at = fragment.find(note);
  if (at != std::string::npos && at < first_line_end) {
    const std::size_t from = at + note.size();
    return fragment.substr(from, fragment.find(' ', from) - from);
  }
  return alias_of(table_path, utf8_conventions());
}

// The work areas an alias could reach by itself: a number, or a letter A-K.
std::vector<int> reachable_areas(const std::string& alias) {
  std::vector<int> areas = {2};
  if (!alias.empty() && alias[0] >= '0' && alias[0] <= '9') {
    const int area = std::atoi(alias.c_str());
    if (area > 0 && area < 60000) areas.push_back(area);
  }
  if (alias.size() == 1) {
    const char c = static_cast<char>(alias[0] & ~0x20);
    if (c >= 'A' && c <= 'K') areas.push_back(c - 'A' + 1);
  }
  std::vector<int> kept;
  for (int area : areas)
    if (area != kTableArea && area != kCurrentArea && std::find(kept.begin(), kept.end(), area) == kept.end())
      kept.push_back(area);
  return kept;
}

// The checks between the load and the store: every loaded variable holds
// its own field's value, and the current work area is still current.
std::string load_checks(const std::vector<FieldLayout>& fields, const std::vector<std::string>& variables) {
  std::string checks;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].type == 'M') continue;
    const std::string k = std::to_string(i + 1);
    checks += "if !( m->" + variables[i] + " == (" + std::to_string(kTableArea) + ")->(fieldget(" + k +
              ")) )\n   ? \"VALUE " + k + "\"\n   lOk := .f.\nendif\n";
  }
  checks += "if select() != " + std::to_string(kCurrentArea) + "\n   ? \"AREA\"\n   lOk := .f.\nendif\n";
  // The record then holds other values, so that only the store can give it
  // back its own.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].type == 'M') continue;
    const std::string k = std::to_string(i + 1);
    checks += "(" + std::to_string(kTableArea) + ")->(fieldput(" + k + ", (" + std::to_string(kCurrentArea) +
              ")->(fieldget(" + k + "))))\n";
  }
  checks += "(" + std::to_string(kTableArea) + ")->(dbcommit())\n";
  return checks;
}

const char kStructureChecks[] = R"(aS := (20)->(dbStruct())
aM := m->aDbf
if !same_structure(aM, aS, .t.)
   ? "ADBF"
   lOk := .f.
endif
dbcreate("made", aM)
use made new alias made
if !same_structure(dbStruct(), aS, .f.)
   ? "DBCREATE"
   lOk := .f.
endif
close all
? iif(lOk, "PASSED", "FAILED")
return

static function same_structure(aA, aB, lTrim)
   local i
   if len(aA) != len(aB)
      return .f.
   endif
   for i := 1 to len(aA)
      if !(upper(iif(lTrim, alltrim(aA[i][1]), aA[i][1])) == upper(aB[i][1])) .or. !(aA[i][2] == aB[i][2]) .or. ;
         aA[i][3] != aB[i][3] .or. aA[i][4] != aB[i][4]
         ? "FIELD", i, aA[i][1], aA[i][2], aA[i][3], aA[i][4], aB[i][1], aB[i][2], aB[i][3], aB[i][4]
         return .f.
      endif
   next
return .t.
)";

struct Outcome {
  std::string fragment;
  bool compiled = false;
  std::string failure;                 // what went wrong, "" when nothing did
  std::vector<std::string> bad_lines;  // fragment lines the compiler refused
};

// Runs the whole round for the table file table_name (in a folder of its
// own) with these fields.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  const std::string listing = run_command({"/bin/ls", "-a", dir}, "/").output;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) names.insert(line);
  return names;
}

// The fragment comes from the built tool, or, where composed_under names a
// code page's conventions (which only the Windows tool has), is composed
// under them here.
Outcome run_round(const std::string& table_name, const std::vector<FieldLayout>& fields,
                  const TextConventions* composed_under) {
  Outcome outcome;
  const std::string dir = make_temp_dir();
  const auto at = [&](const std::string& name) { return dir + "/" + name; };
  const std::string subject = table_bytes(fields, 0);
  write_file(at(table_name), subject);
  if (composed_under != nullptr) {
    write_file(at("out.prg"), compose_fragment(*table_of(subject), table_name, *composed_under).text);
  } else {
    const RunResult tool = run_program(DABFORGE_BINARY, {table_name, "out.prg"}, dir);
    if (tool.status != 0) {
      outcome.failure = "the tool failed: " + tool.output;
      remove_tree(dir);
      return outcome;
    }
  }
  const std::string fragment = read_file(at("out.prg"));
  outcome.fragment = fragment;
  const std::string alias = fragment_alias(fragment, table_name);
  const std::vector<std::string> variables = declared_variables(fragment);
  if (variables.size() != fields.size()) {
    outcome.failure = "declares " + std::to_string(variables.size()) + " variables for " +
                      std::to_string(fields.size()) + " fields";
  }
  const std::size_t store = fragment.find("/* put variables into fields */");
  write_file(at("f1.prg"), fragment.substr(0, store));
  write_file(at("f2.prg"), fragment.substr(store));
  const int load_lines =
      static_cast<int>(std::count(fragment.begin(), fragment.begin() + static_cast<std::ptrdiff_t>(store), '\n'));

  write_file(at("subject.dbf"), subject);
  const std::string other = table_bytes(fields, 1);
  write_file(at("other.dbf"), other);
  if (has_memo(fields)) {
    write_file(at("subject.dbt"), empty_memo_file());
    write_file(at("other.dbt"), empty_memo_file());
  }
  std::string program = "proc main\nlocal lOk := .t., aS, aM\n";
  const std::vector<int> areas = reachable_areas(alias_of(table_name, utf8_conventions()));
  std::vector<std::string> decoys;
  for (int area : areas) {
    const std::string name = "decoy" + std::to_string(area);
    decoys.push_back(table_bytes(fields, 2 + static_cast<int>(decoys.size())));
    write_file(at(name + ".dbf"), decoys.back());
    if (has_memo(fields)) write_file(at(name + ".dbt"), empty_memo_file());
    program += "select " + std::to_string(area) + "\nuse " + name + " alias " + name + "\n";
  }
  // A string, so that this line compiles whatever the alias holds.
  program += "select " + std::to_string(kTableArea) + "\ndbUseArea(.f., , \"subject\", \"" + alias + "\")\n";
  program += "select " + std::to_string(kCurrentArea) + "\nuse other alias other\n";
  program += "#include \"f1.prg\"\n";
  if (outcome.failure.empty()) program += load_checks(fields, variables);
  program += "#include \"f2.prg\"\n";
  program += kStructureChecks;
  write_file(at("main.prg"), program);

  const RunResult built = run_command(
      {"/bin/sh", "-c", "'" + harbour_bin() + "/hbmk2' -gtcgi -q0 -omain main.prg 2>&1"}, dir);
  if (built.status != 0) {
    // Lines of f1.prg and f2.prg, as lines of the fragment.
    std::istringstream messages(built.output);
    std::string message;
    while (std::getline(messages, message)) {
      for (const char* part : {"f1.prg(", "f2.prg("}) {
        const std::size_t found = message.find(part);
        if (found == std::string::npos || message.find("Error") == std::string::npos) continue;
        int line = std::atoi(message.c_str() + found + 7);
        if (part[1] == '2') line += load_lines;
        std::istringstream text(fragment);
        std::string fragment_line;
        for (int i = 0; i < line && std::getline(text, fragment_line); ++i) {
        }
        outcome.bad_lines.push_back(fragment_line);
      }
    }
    if (outcome.bad_lines.empty()) outcome.failure = "the program does not build:\n" + built.output;
    remove_tree(dir);
    return outcome;
  }
  outcome.compiled = true;
  std::set<std::string> expected = names_in(dir);
  expected.insert({"made.dbf", "made.dbt"});
  const RunResult ran = run_command({"./main"}, dir);
  for (const std::string& name : names_in(dir))
    if (expected.count(name) == 0) outcome.failure += "the program made the file " + name + "\n";
  if (outcome.failure.empty() && (ran.status != 0 || ran.output.find("PASSED") == std::string::npos))
    outcome.failure = "the program says:" + ran.output + "\n";
  if (records_of(read_file(at("subject.dbf"))) != records_of(subject)) outcome.failure += "the table's record changed\n";
  if (read_file(at("other.dbf")) != other) outcome.failure += "the current table changed\n";
  for (std::size_t i = 0; i < decoys.size(); ++i)
    if (read_file(at("decoy" + std::to_string(areas[i]) + ".dbf")) != decoys[i])
      outcome.failure += "the table in work area " + std::to_string(areas[i]) + " changed\n";
  if (read_file(at(table_name)) != subject) outcome.failure += "the input changed\n";
  if (!outcome.failure.empty()) outcome.failure += "fragment:\n" + fragment;
  remove_tree(dir);
  return outcome;
}

// A table that must compile and pass, or fail to compile only at lines
// that hold one of the names no program can spell (high bytes, a digit
// first).
struct ClientCase {
  std::string what;
  std::string table_name;
  std::vector<FieldLayout> fields;
  std::vector<std::string> unwritable;  // lower-case pieces of the lines that may fail
  const TextConventions* composed_under = nullptr;  // the tool's own when null
};

void expect_round(const ClientCase& c) {
  const Outcome outcome = run_round(c.table_name, c.fields, c.composed_under);
  EXPECT_EQ(outcome.failure, "");
  // No compiler here keeps only Clipper's 10 characters: the rule itself.
  EXPECT_EQ(broken_ten_character_rule(outcome.fragment,
                                      c.composed_under != nullptr ? *c.composed_under : utf8_conventions()),
            "")
      << outcome.fragment;
  if (c.unwritable.empty()) {
    EXPECT_TRUE(outcome.compiled) << "refused lines: " << (outcome.bad_lines.empty() ? "" : outcome.bad_lines[0]);
    return;
  }
  EXPECT_FALSE(outcome.compiled) << "a table with a name no program can spell compiled";
  for (const std::string& line : outcome.bad_lines) {
    bool holds_one = false;
    for (const std::string& piece : c.unwritable) holds_one = holds_one || lower(line).find(piece) != std::string::npos;
    EXPECT_TRUE(holds_one) << "the compiler refused a line with no unwritable name: " << line;
  }
}

void PrintTo(const ClientCase& c, std::ostream* out) { *out << c.what << " (" << c.table_name << ")"; }

class HarbourClient : public ::testing::TestWithParam<ClientCase> {
 protected:
  void SetUp() override {
    const std::string missing = harbour_missing();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
};

TEST_P(HarbourClient, TheProgramDoesWhatTheFragmentSays) { expect_round(GetParam()); }

std::vector<FieldLayout> customer_with_memo() { return customer_fields(); }

// Names written another way of every kind: the alias, m-> for a command and
// for a field's name, a number for NIL, a repeat and 10 characters, m->aDbf,
// by position, by codes, and names Harbour trims.
std::vector<FieldLayout> every_kind() {
  return {{"OTE", 'N', 5, 0},        {"NAME", 'C', 8, 0},       {"CNAME", 'C', 8, 0},      {"IL", 'N', 3, 0},
          {"E-MAIL", 'C', 10, 0},    {"CE_MAIL", 'C', 10, 0},   {"ADBF", 'L', 1, 0},       {"NOTES", 'M', 10, 0},
          {"ADDR_LINE1", 'C', 6, 0}, {"ADDR_LINE2", 'C', 6, 0}, {"TOTAL", 'N', 6, 0},      {"NTOTAL ", 'N', 6, 0},
          {"name", 'C', 4, 0},       {"X.Y", 'C', 3, 0}};
}

std::vector<FieldLayout> every_kind_and(const std::vector<FieldLayout>& more) {
  std::vector<FieldLayout> fields = every_kind();
  fields.insert(fields.end(), more.begin(), more.end());
  return fields;
}

// The tables of the golden files (the wide one without its type X field,
// which Harbour does not open), and names real tables have that the
// compiler would read as something else. Type T is left out: Harbour lists
// an 8-byte T field as type @.
const ClientCase kNamedCases[] = {
    {"golden_customer", "Customer.dbf", customer_with_memo(), {}},
    {"golden_fourteen",
     "CUSTOMER.DBF",
     {{"FIRSTNAME", 'C', 20, 0}, {"LASTNAME", 'C', 20, 0}, {"STREET", 'C', 30, 0}, {"CITY", 'C', 20, 0},
      {"STATE", 'C', 2, 0}, {"ZIPCODE", 'C', 10, 0}, {"PHONE", 'C', 15, 0}, {"FAX", 'C', 15, 0},
      {"BIRTHDATE", 'D', 8, 0}, {"MEMBER", 'L', 1, 0}, {"BALANCE", 'N', 10, 2}, {"CREDIT", 'N', 10, 2},
      {"NOTES", 'M', 10, 0}, {"COMMENTS", 'M', 10, 0}},
     {}},
    // A record holds at most 65535 bytes: MEMO_TEXT is 510 wide here, not 65534.
    {"golden_wide", "HARBOUR.DBF",
     {{"WIDE", 'C', 0, 1}, {"MEMO_TEXT", 'C', 254, 1}, {"CODE", 'C', 255, 0}, {"AMOUNT", 'N', 12, 4}},
     {}},
    {"alias_letter_b", "B.DBF", customer_fields(), {}},
    {"alias_letter_k", "k.dbf", customer_fields(), {}},
    {"alias_number", "2024.DBF", customer_fields(), {}},
    {"alias_number_two", "2.DBF", customer_fields(), {}},
    {"alias_leading_zero", "01.DBF", customer_fields(), {}},
    {"alias_m", "M.DBF", customer_fields(), {}},
    {"alias_memvar", "MEMVAR.DBF", customer_fields(), {}},
    {"alias_memv", "MEMV.DBF", customer_fields(), {}},
    {"alias_field", "FIELD.DBF", customer_fields(), {}},
    {"alias_fiel", "FIEL.DBF", customer_fields(), {}},
    {"alias__field", "_FIELD.DBF", customer_fields(), {}},
    {"alias__fie", "_FIE.DBF", customer_fields(), {}},
    {"alias_note", "NOTE.DBF", customer_fields(), {}},
    {"alias_run", "RUN.DBF", customer_fields(), {}},
    {"alias_find", "FIND.DBF", customer_fields(), {}},
    {"alias_rele", "RELE.DBF", customer_fields(), {}},
    {"alias_select", "SELECT.DBF", customer_fields(), {}},
    {"alias_requ", "REQU.DBF", customer_fields(), {}},
    {"alias_nil", "NIL.DBF", customer_fields(), {}},
    {"alias_operator", ".NOT.X.DBF", {{"FLAG", 'L', 1, 0}, {"NAME", 'C', 5, 0}}, {}},
    {"alias_dot", "Mixed.Case.Dbf", customer_fields(), {}},
    {"variable_note", "T.DBF", {{"OTE", 'N', 5, 0}, {"EXT", 'N', 4, 0}, {"ELE", 'D', 8, 0}, {"NAME", 'C', 4, 0}}, {}},
    {"variable_nil", "T.DBF", {{"IL", 'N', 5, 0}, {"NIL", 'C', 4, 0}}, {}},
    {"variable_is_a_field",
     "T.DBF",
     {{"NAME", 'C', 8, 0}, {"CNAME", 'C', 8, 0}, {"TOTAL", 'N', 6, 0}, {"NTOTAL", 'N', 6, 0}, {"DATE", 'D', 8, 0},
      {"ATE", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0}, {"LACTIVE", 'L', 1, 0}, {"CODE", 'C', 3, 0}, {"CCODE", 'C', 3, 0}},
     {}},
    {"field_adbf", "T.DBF", {{"ADBF", 'C', 4, 0}, {"NAME", 'C', 4, 0}}, {}},
    {"fields_meet", "T.DBF", {{"E-MAIL", 'C', 10, 0}, {"E_MAIL", 'C', 12, 0}, {"NAME", 'C', 4, 0}}, {}},
    {"field_alone_with_a_dash", "T.DBF", {{"E-MAIL", 'C', 10, 0}}, {}},
    {"field_with_operators", "T.DBF", {{"X.AND.Y", 'C', 5, 0}, {"X", 'C', 3, 0}, {"Y", 'C', 3, 0}}, {}},
    {"fields_repeated", "T.DBF", {{"NAME", 'C', 5, 0}, {"name", 'C', 6, 0}}, {}},
    // Harbour drops the blanks, tabs and line feeds around a field's name.
    {"trimmed_blanks",
     "T.DBF",
     {{"NAME", 'C', 8, 0}, {"CNAME ", 'C', 8, 0}, {"TOTAL", 'N', 6, 0}, {" NTOTAL ", 'N', 6, 0}},
     {}},
    {"trimmed_tab_and_line_feed",
     "T.DBF",
     {{"NAME", 'C', 8, 0}, {"CNAME\t", 'C', 8, 0}, {"DATE", 'D', 8, 0}, {"\nDDATE", 'D', 8, 0}},
     {}},
    {"trimmed_adbf", "T.DBF", {{"ADBF ", 'C', 4, 0}, {"NAME", 'C', 4, 0}}, {}},
    {"trimmed_repeat", "T.DBF", {{"NAME", 'C', 5, 0}, {"NAME", 'C', 6, 0}, {" CNAME1", 'C', 7, 0}}, {}},
    // Stored by position, still read as the field inside t->( ... ) without m->.
    {"memvar_by_position", "T.DBF", {{"E-MAIL", 'C', 10, 0}, {"CE_MAIL", 'C', 10, 0}}, {}},
    // Clipper's 10 characters, checked by the rule above and run here.
    {"ten_characters",
     "T.DBF",
     {{"ADDR_LINE1", 'C', 6, 0}, {"ADDR_LINE2", 'C', 6, 0}, {"QUANTITY01", 'N', 5, 0}, {"QUANTITY02", 'N', 5, 0},
      {"CUSTOMERID", 'C', 4, 0}, {"CCUSTOMERI", 'C', 4, 0}, {"COLUMBUS_", 'N', 11, 0}, {"COLUMBUS_I", 'N', 11, 0},
      {"CD_GEOCODI", 'C', 5, 0}, {"CD_GEOCODB", 'C', 5, 0}},
     {}},
    {"ten_characters_repeated",
     "T.DBF",
     {{"CUSTOMERID", 'C', 4, 0}, {"customerid", 'C', 5, 0}, {"CustomerId", 'C', 6, 0}, {"CUSTOMER1", 'C', 3, 0}},
     {}},
    {"every_kind", "NOTE.DBF", every_kind(), {}},
    // Composed as the Windows tool composes in code page 932: the same
    // spellings, and a double-byte name only where it stands.
    {"every_kind_in_code_page_932", "NOTE.DBF", every_kind(), {}, &kCp932},
    {"every_kind_and_double_byte_names_in_code_page_932",
     "NOTE.DBF",
     every_kind_and({{"\x83\x41", 'C', 4, 0}, {"\x83\x61", 'C', 4, 0}}),
     {"\x83\x61"},
     &kCp932},
    {"field_high_bytes", "T.DBF", {{"CAF\xc9", 'C', 5, 0}, {"NAME", 'C', 4, 0}}, {"caf\xc9"}},
    {"field_digit_first", "T.DBF", {{"1ST", 'C', 5, 0}, {"NAME", 'C', 4, 0}}, {"1st"}},
    {"alias_high_bytes", "caf\xe9.dbf", customer_fields(), {"caf\xe9->"}},
    {"alias_empty", ".dbf", customer_fields(), {"->"}},
};

INSTANTIATE_TEST_SUITE_P(Named, HarbourClient, ::testing::ValuesIn(kNamedCases),
                         [](const ::testing::TestParamInfo<ClientCase>& param_info) { return param_info.param.what; });

// Random tables, the same on every run: ordinary names and, mixed in, the
// kinds of name above.
ClientCase random_case(unsigned seed) {
  std::mt19937 random(seed);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  static const char* const kTables[] = {"DATA.DBF", "T.DBF",   "ORDERS.DBF", "b.dbf",     "2024.DBF", "NOTE.DBF",
                                        "RUN.DBF",  "M.DBF",   "FIELD.DBF",  "a.b.c.dbf", "SELE.DBF", "x-y.dbf"};
  static const char* const kHostile[] = {"OTE",  "IL",   "NIL", "ADBF", "E-MAIL", "E_MAIL", "X.Y",  "A.OR.B",
                                         "NAME", "CNAME", "OTAL", "ELSE", "UN",     "EXT",    "LOCAL", "FIELD"};
  static const char kTypes[] = "CCCNNDLM";
  static const char kFirst[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_";
  static const char kLater[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
  ClientCase c;
  c.what = "seed_" + std::to_string(seed);
  c.table_name = kTables[pick(sizeof kTables / sizeof kTables[0])];
  const int count = 1 + pick(24);
  std::set<std::string> names;
  for (int i = 0; i < count; ++i) {
    std::string name;
    if (pick(4) == 0) {
      name = kHostile[pick(sizeof kHostile / sizeof kHostile[0])];
    } else {
      name += kFirst[pick(sizeof kFirst - 1)];
      const int length = 1 + pick(10);
      while (static_cast<int>(name.size()) < length) name += kLater[pick(sizeof kLater - 1)];
    }
    FieldLayout field{name, kTypes[pick(sizeof kTypes - 1)], 0, 0};
    switch (field.type) {
      case 'C':
        field.length = static_cast<std::uint8_t>(1 + pick(30));
        break;
      case 'N':
        field.length = static_cast<std::uint8_t>(3 + pick(12));
        field.decimals = static_cast<std::uint8_t>(pick(field.length - 2));
        break;
      case 'D':
        field.length = 8;
        break;
      case 'L':
        field.length = 1;
        break;
      default:
        field.length = 10;
        break;
    }
    c.fields.push_back(field);
  }
  return c;
}

std::vector<ClientCase> random_cases() {
  std::vector<ClientCase> cases;
  for (unsigned seed = 1; seed <= 40; ++seed) cases.push_back(random_case(seed));
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Random, HarbourClient, ::testing::ValuesIn(random_cases()),
                         [](const ::testing::TestParamInfo<ClientCase>& param_info) { return param_info.param.what; });

}  // namespace
