// Paths and command lines as Windows users type them, through the Windows
// build of dabforge under wine (.ci/windows.sh). On Linux a backslash or a
// drive letter is only part of a name, so these tests skip when the tool
// runs natively.
#include <gtest/gtest.h>

#include <dirent.h>
#include <langinfo.h>
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ascii_text.h"
#include "harness/expected.h"
#include "harness/folders.h"
#include "harness/run.h"
#include "table_fixture.h"

namespace {

const std::string kBinary = DABFORGE_BINARY;
// Drive C: of the wine prefix the tool runs in.
std::string drive_c() {
  const char* prefix = std::getenv("WINEPREFIX");
  const char* home = std::getenv("HOME");
  return (prefix && *prefix ? std::string(prefix) : std::string(home ? home : "") + "/.wine") + "/drive_c";
}

std::string customer_table(std::uint8_t version) {
  TableLayout layout;
  layout.version = version;
  layout.fields = customer_fields();
  return make_table(layout);
}

// The customer fragment of the golden file, for a table the fragment lists
// as `listed` (the path's text upper-cased) under the alias `alias`.
std::string customer_fragment(const std::string& listed, const std::string& alias) {
  std::string text = read_file(std::string(DABFORGE_SOURCE_DIR) + "/tests/golden/customer.prg");
  EXPECT_EQ(replace_all(&text, "C:\\DATA\\CUSTOMER.DBF", listed), 2);
  EXPECT_EQ(replace_all(&text, "customer->", alias + "->"), 8);
  return text;
}

// The screen of a run on the customer table as customer_table() writes it.
// The alias of a name with a byte of 0x80-0xFF cannot compile, and the
// screen says so after the summary.
const char kAliasCannotCompile[] = "Cannot compile: alias\n";

std::string customer_screen(const std::string& listed, const std::string& shown_output, bool appended,
                            const std::string& screen_line = "") {
  std::string summary = kCustomerSummary;
  EXPECT_EQ(replace_all(&summary, "CUSTOMER.DBF", listed), 1);
  return summary + (appended ? "Output appended to " : "Output written to ") + shown_output + "\n" + screen_line +
         kBannerText + "  \n\a";
}

std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* entry = readdir(d))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Wine hands the tool its arguments, and the tool's names to Linux, in the
// locale's encoding, and sets the ANSI code page from the locale's language.
// The expected texts below are for UTF-8 and the Western code page 1252, as
// C.UTF-8 gives (.ci/windows.sh sets it).
bool utf8_locale() {
  const char* was = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = was ? was : "C";
  std::setlocale(LC_CTYPE, "");
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

class WindowsPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tool_runs_under_wine()) GTEST_SKIP() << "needs the Windows build under wine";
    dir_ = make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    table_ = customer_table(0x03);
    write_file(path("T.DBF"), table_);
    mkdir(path("sub").c_str(), 0755);
  }
  void TearDown() override {
    if (dir_.empty()) return;
    EXPECT_EQ(read_file(path("T.DBF")), table_);
    remove_tree(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  RunResult run(const std::vector<std::string>& args) { return run_program(kBinary, args, dir_); }

  std::string dir_;
  std::string table_;
};

TEST_F(WindowsPaths, ADriveLetterAndBackslashesGiveTheCustomerExampleByteForByte) {
  const std::string data = drive_c() + "/DATA";
  ASSERT_FALSE(file_exists(data)) << "C:\\DATA is already there; run in a throwaway WINEPREFIX";
  ASSERT_EQ(mkdir(data.c_str(), 0755), 0) << data;
  write_file(data + "/Customer.dbf", customer_table(0x83));
  const RunResult r = run({"C:\\DATA\\Customer.dbf", "out.prg"});
  remove_tree(data);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Output written to out.prg\n"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(path("out.prg")), read_file(std::string(DABFORGE_SOURCE_DIR) + "/tests/golden/customer.prg"));
}

TEST_F(WindowsPaths, TheInputByAWindowsSpellingIsRefused) {
  // Only the same-file check refuses this table; TearDown compares it.
  table_ = customer_the_table_check_lets_through();
  write_file(path("T.DBF"), table_);
  const std::string absolute = windows_spelling(path("T.DBF"));
  for (const std::string& other : {
           std::string(".\\T.DBF"),
           std::string("sub\\..\\T.DBF"),
           std::string("SUB\\..\\t.dbf"),  // the file system ignores case
           absolute,
           "\\\\?\\" + absolute,  // the extended-length prefix
           std::string("T.DBF."),  // Windows drops trailing dots and blanks
           std::string("T.DBF "),
       }) {
    const RunResult r = run({"T.DBF", other});
    EXPECT_EQ(r.output, failure("\nAre you out of your mind?\n")) << other;
    EXPECT_EQ(r.status, 1) << other;
  }
}

TEST_F(WindowsPaths, OutputsNamedWithBackslashesAndADrive) {
  RunResult r = run({"T.DBF", "sub\\Vars.PRG"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Output written to sub\\vars.prg\n"), std::string::npos) << r.output;
  const std::string fragment = read_file(path("sub/Vars.PRG"));
  EXPECT_EQ(fragment.rfind("/* FILENAME: T.DBF */\n", 0), 0u);

  const std::string absolute = windows_spelling(path("sub")) + "\\Vars.PRG";
  r = run({windows_spelling(path("T.DBF")), absolute});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Output appended to z:\\"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(path("sub/Vars.PRG")).substr(0, fragment.size()), fragment);

  r = run({"T.DBF", "NoSuchDir\\Out.PRG"});
  EXPECT_EQ(r.output, failure("\nUnable to create nosuchdir\\out.prg!\n"));
  EXPECT_EQ(r.status, 1);
}

TEST_F(WindowsPaths, TheCommandLineIsSplitByTheRuntimeAndNotExpanded) {
  write_file(path("My Table.DBF"), table_);
  RunResult r = run({"My Table.DBF", "Out File.prg"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(file_exists(path("Out File.prg")));
  EXPECT_EQ(read_file(path("My Table.DBF")), table_);

  // Were wildcards expanded, *.DBF would name the tables in the folder.
  r = run({"*.DBF", "out.prg"});
  EXPECT_EQ(r.output, failure("\nUnable to open *.dbf!\n"));
  EXPECT_EQ(r.status, 1);
}

// Names from scripts the Western code page 1252 lacks, for the table and for
// the output. The text shows each such character as '?' (the listed path of
// the fragment, the screen), which the alias, code, writes as '_' as it does
// a blank; the files are the ones typed.
TEST_F(WindowsPaths, TablesAndOutputsNamedInOtherScriptsOpenUnderTheirExactNames) {
  ASSERT_TRUE(utf8_locale()) << "wine must pass UTF-8 names: run in a UTF-8 locale such as C.UTF-8";
  struct Case {
    std::string table, output;  // as typed, here in UTF-8
    std::string listed, alias, shown_output;  // their text in code page 1252
    std::string screen_line = "";
  };
  const Case cases[] = {
      {"\xc5\x81\xc3\xb3" "d\xc5\xba.DBF", "Wyj\xc5\x9b" "cie.prg",  // Łódź.DBF, Wyjście.prg
       "?\xf3" "D?.DBF", "_\xf3" "d_", "wyj?cie.prg", kAliasCannotCompile},
      {"\xe6\x97\xa5\xe6\x9c\xac.DBF", "\xe5\x87\xba\xe5\x8a\x9b.prg",  // 日本.DBF, 出力.prg
       "??.DBF", "__", "??.prg"},
      {"\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1 \xce\xba\xce\xb1\xcf\x86\xce\xad\xcf\x82.DBF",
       "\xce\x91\xcf\x81\xcf\x87\xce\xb5\xce\xaf\xce\xbf \xce\xb5\xce\xbe\xcf\x8c\xce\xb4\xce\xbf\xcf\x85.prg",
       // Ελλάδα καφές.DBF, Αρχείο εξόδου.prg
       "?????? ?????.DBF", "________", "?????? ??????.prg"},
  };
  for (const Case& c : cases) {
    write_file(path(c.table), table_);
    RunResult r = run({c.table, c.output});
    EXPECT_EQ(r.status, 0) << c.table;
    EXPECT_EQ(r.output, customer_screen(c.listed, c.shown_output, false, c.screen_line)) << c.table;
    const std::string fragment = customer_fragment(c.listed, c.alias);
    EXPECT_EQ(read_file(path(c.output)), fragment) << c.output;
    // Nothing under another spelling: the folder holds what it held and the output.
    std::vector<std::string> expected = {"T.DBF", "sub", c.table, c.output};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries_of(dir_), expected) << c.table;

    r = run({c.table, c.output});
    EXPECT_EQ(r.status, 0) << c.table;
    EXPECT_EQ(r.output, customer_screen(c.listed, c.shown_output, true, c.screen_line)) << c.table;
    EXPECT_EQ(read_file(path(c.output)), fragment + fragment) << c.output;
    EXPECT_EQ(read_file(path(c.table)), table_) << c.table;
    remove(path(c.table).c_str());
    remove(path(c.output).c_str());
  }
}

// Ł and Ż are both '?' in code page 1252; as typed they are two names.
TEST_F(WindowsPaths, NamesThatOnlyTheirTextWouldConfuseAreNotRefused) {
  ASSERT_TRUE(utf8_locale()) << "wine must pass UTF-8 names: run in a UTF-8 locale such as C.UTF-8";
  const std::string table = "\xc5\x81.DBF", output = "\xc5\xbb.DBF";  // Ł.DBF, Ż.DBF
  write_file(path(table), table_);
  const RunResult r = run({table, output});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, customer_screen("?.DBF", "?.dbf", false));
  EXPECT_EQ(read_file(path(output)), customer_fragment("?.DBF", "_"));
  EXPECT_EQ(read_file(path(table)), table_);
}

// The identity check still sees through other spellings of such a name,
// non-ASCII case included, which the file system ignores.
TEST_F(WindowsPaths, TheInputByAnotherSpellingOfANameInAnotherScriptIsRefused) {
  ASSERT_TRUE(utf8_locale()) << "wine must pass UTF-8 names: run in a UTF-8 locale such as C.UTF-8";
  const std::string table = "\xc5\x81\xc3\xb3" "d\xc5\xba.DBF";  // Łódź.DBF
  // Only the same-file check refuses this table.
  table_ = customer_the_table_check_lets_through();
  write_file(path(table), table_);
  write_file(path("T.DBF"), table_);
  for (const std::string& other : {
           ".\\" + table,
           std::string("\xc5\x82\xc3\xb3" "d\xc5\xba.dbf"),  // łódź.dbf
           std::string("\xc5\x81\xc3\x93" "D\xc5\xb9.DBF"),  // ŁÓDŹ.DBF
           windows_spelling(path(table)),
       }) {
    const RunResult r = run({table, other});
    EXPECT_EQ(r.output, failure("\nAre you out of your mind?\n")) << other;
    EXPECT_EQ(r.status, 1) << other;
  }
  EXPECT_EQ(read_file(path(table)), table_);
  EXPECT_EQ(entries_of(dir_), (std::vector<std::string>{"T.DBF", "sub", table}));
}

// A name the code page holds comes out in it, as the narrow command line
// gave it: ü is the byte 0xFC.
TEST_F(WindowsPaths, ANameTheCodePageHoldsIsWrittenInIt) {
  ASSERT_TRUE(utf8_locale()) << "wine must pass UTF-8 names: run in a UTF-8 locale such as C.UTF-8";
  const std::string table = "M\xc3\xbcller.DBF", output = "M\xc3\xbcller.prg";  // Müller
  write_file(path(table), table_);
  const RunResult r = run({table, output});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, customer_screen("M\xfcLLER.DBF", "m\xfcller.prg", false, kAliasCannotCompile));
  EXPECT_EQ(read_file(path(output)), customer_fragment("M\xfcLLER.DBF", "m\xfcller"));
}

// Past the 260 characters of an ordinary Windows path: with the extended-
// length prefix, and without it where the system takes long paths.
TEST_F(WindowsPaths, PathsLongerThanTwoHundredSixtyCharacters) {
  std::string deep = dir_;
  for (const char* part : {"a", "b", "c"}) {
    deep += "/" + std::string(120, part[0]);
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << deep;
  }
  write_file(deep + "/T.DBF", table_);
  const std::string windows = windows_spelling(deep);
  ASSERT_GT(windows.size(), 260u);
  struct Case {
    std::string table, output, output_file;
  };
  const Case cases[] = {
      {"\\\\?\\" + windows + "\\T.DBF", "\\\\?\\" + windows + "\\Out.PRG", deep + "/Out.PRG"},
      {windows + "\\T.DBF", windows + "\\Long.PRG", deep + "/Long.PRG"},
  };
  for (const Case& c : cases) {
    const RunResult r = run({c.table, c.output});
    EXPECT_EQ(r.status, 0) << c.table;
    EXPECT_EQ(r.output, customer_screen(uppered(c.table), lowered(c.output), false)) << c.table;
    EXPECT_EQ(read_file(c.output_file), customer_fragment(uppered(c.table), "t")) << c.output;
  }
  EXPECT_EQ(read_file(deep + "/T.DBF"), table_);
}

// Windows opens "T.DBF." and "T.DBF " as T.DBF: the alias is that name's.
// The fragment and the screen list the argument as typed.
TEST_F(WindowsPaths, TheAliasOfANameWithTrailingDotsOrBlanksIsTheAliasOfTheNameOpened) {
  for (const std::string& typed : {std::string("T.DBF."), std::string("T.DBF "), std::string("T.DBF. .")}) {
    const RunResult r = run({typed, "out.prg"});
    EXPECT_EQ(r.status, 0) << typed;
    EXPECT_EQ(r.output, customer_screen(typed, "out.prg", false)) << typed;
    EXPECT_EQ(read_file(path("out.prg")), customer_fragment(typed, "t")) << typed;
    remove(path("out.prg").c_str());
  }
}

// "/?" alone is --help, as Windows users ask for the usage.
TEST_F(WindowsPaths, SlashQuestionMarkAloneShowsTheUsage) {
  const RunResult help = run({"--help"});
  const RunResult asked = run({"/?"});
  EXPECT_EQ(asked.status, 0);
  EXPECT_EQ(asked.output, help.output);
  EXPECT_EQ(asked.output.rfind("Usage: dabforge <inputDbf> <outputFile>\n", 0), 0u) << asked.output;
  const RunResult with_more = run({"/?", "x"});
  EXPECT_EQ(with_more.output, failure("\nUnable to open /?!\n"));
  EXPECT_EQ(with_more.status, 1);
}

// Wine takes the ANSI code page from the locale's language; the locales are
// made here with localedef, in a folder of the test's own.
class DoubleByteCodePages : public WindowsPaths {
 protected:
  void SetUp() override {
    WindowsPaths::SetUp();
    if (IsSkipped()) return;
    locales_ = make_temp_dir();
    for (const char* locale : {"ja_JP", "zh_CN", "ko_KR", "zh_TW"}) {
      const RunResult made =
          run_command({"localedef", "-i", locale, "-f", "UTF-8", locales_ + "/" + locale + ".UTF-8"}, locales_);
      if (made.status != 0) GTEST_SKIP() << "localedef cannot make " << locale << ".UTF-8 here";
    }
  }
  void TearDown() override {
    if (!locales_.empty()) remove_tree(locales_);
    WindowsPaths::TearDown();
  }
  RunResult run_in(const std::string& locale, const std::vector<std::string>& args) {
    std::vector<std::string> command = {"env", "LOCPATH=" + locales_, "LC_ALL=" + locale + ".UTF-8"};
    for (const std::string& word : tool_command(kBinary, args)) command.push_back(word);
    return run_command(command, dir_);
  }
  std::string locales_;
};

// In code pages 932, 936, 949 and 950 the second byte of a character can be
// a backslash or an ASCII letter: the alias, the listed path and the screen
// keep every character whole, and the cut to 8 bytes ends at a whole one.
TEST_F(DoubleByteCodePages, NamesKeepTheirCharactersWhole) {
  struct Case {
    std::string locale;
    std::string name;        // as typed, in UTF-8
    std::string code_page;   // the same in the ANSI code page
    std::string alias;
  };
  const Case cases[] = {
      {"ja_JP", "\xe8\xa1\xa8", "\x95\x5c", "\x95\x5c"},  // 表
      {"ja_JP", "\xe3\x82\xbd", "\x83\x5c", "\x83\x5c"},  // ソ
      {"ja_JP", "\xe3\x82\xa2\xe3\x82\xa4", "\x83\x41\x83\x43", "\x83\x41\x83\x43"},  // アイ
      {"ja_JP", "\xe9\xa1\xa7\xe5\xae\xa2\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf",  // 顧客データ
       "\x8c\xda\x8b\x71\x83\x66\x81\x5b\x83\x5e", "\x8c\xda\x8b\x71\x83\x66\x81\x5b"},
      {"zh_CN", "\xe8\xa8\xb1\xe5\x8f\xaf", "\xd4\x53\xbf\xc9", "\xd4\x53\xbf\xc9"},  // 許可
      {"ko_KR", "\xe5\x8a\x9f\xe8\x83\xbd", "\xcd\xed\xd2\xf6", "\xcd\xed\xd2\xf6"},  // 功能
      {"zh_TW", "\xe5\x8a\x9f\xe8\x83\xbd", "\xa5\x5c\xaf\xe0", "\xa5\x5c\xaf\xe0"},  // 功能
      {"zh_TW", "\xe8\xa8\xb1\xe5\x8f\xaf", "\xb3\x5c\xa5\x69", "\xb3\x5c\xa5\x69"},  // 許可
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale + " " + c.name);
    const std::string table = c.name + ".DBF", output = c.name + ".PRG";
    write_file(path(table), table_);
    const RunResult r = run_in(c.locale, {table, output});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, customer_screen(c.code_page + ".DBF", c.code_page + ".prg", false, kAliasCannotCompile));
    EXPECT_EQ(read_file(path(output)), customer_fragment(c.code_page + ".DBF", c.alias));
    EXPECT_EQ(read_file(path(table)), table_);
    remove(path(table).c_str());
    remove(path(output).c_str());
  }
  // The eighth byte is the lead byte of 表: the alias ends before it.
  write_file(path("abcdefg\xe8\xa1\xa8.DBF"), table_);
  const RunResult r = run_in("ja_JP", {"abcdefg\xe8\xa1\xa8.DBF", "out.prg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, customer_screen("ABCDEFG\x95\x5c.DBF", "out.prg", false));
  EXPECT_EQ(read_file(path("out.prg")), customer_fragment("ABCDEFG\x95\x5c.DBF", "abcdefg"));
  EXPECT_EQ(read_file(path("abcdefg\xe8\xa1\xa8.DBF")), table_);
}

// In code page 932 a field named with the character 83 41 (whose second byte
// is 'A') is spelled the same alone and among names written another way: by
// name, with no codes, and apart from the field 83 61.
TEST_F(DoubleByteCodePages, AFieldIsSpelledTheSameWhateverItsNeighbours) {
  const std::string a = "\x83\x41";
  const std::string other = "\x83\x61";
  struct Case {
    const char* table;
    std::vector<FieldLayout> fields;
    std::string load;         // the field's load line
    std::string screen_line;  // after the summary
  };
  const Case cases[] = {
      {"KANA.DBF", {{a, 'C', 4, 0}}, "c" + a + "         := kana->" + a + "\n", "Cannot compile: field 1\n"},
      {"NOTE.DBF",
       {{"OTE", 'N', 3, 0}, {a, 'C', 4, 0}, {"NAME", 'C', 3, 0}, {"NAME", 'C', 3, 0}, {other, 'C', 4, 0}},
       "c" + a + "         := note_->" + a + "\n",
       "Written another way: alias note_ (command); m->nOte (command); apart: cName1...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    TableLayout layout;
    layout.fields = c.fields;
    write_file(path(c.table), make_table(layout));
    const RunResult r = run_in("ja_JP", {c.table, "out.prg"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("Output written to out.prg\n" + c.screen_line), std::string::npos) << r.output;
    const std::string fragment = read_file(path("out.prg"));
    EXPECT_NE(fragment.find("\n" + c.load), std::string::npos) << fragment;
    EXPECT_NE(fragment.find("aadd(aDbf, { \"" + a + "        \",\"C\""), std::string::npos) << fragment;
    remove(path("out.prg").c_str());
    remove(path(c.table).c_str());
  }
}

}  // namespace
