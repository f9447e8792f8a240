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

#include "process.h"
#include "table_fixture.h"

namespace {

const std::string kBinary = DABFORGE_BINARY;
const std::string kBanner = "\nDabforge brought to you by Quondrix!\n";
const std::string kEnd = " \n\a";

std::string failure(const std::string& message) { return kBanner + message + kEnd; }

// Drive C: of the wine prefix the tool runs in.
std::string drive_c() {
  const char* prefix = std::getenv("WINEPREFIX");
  const char* home = std::getenv("HOME");
  return (prefix && *prefix ? std::string(prefix) : std::string(home ? home : "") + "/.wine") + "/drive_c";
}

std::string customer_table(std::uint8_t version) {
  TableSpec layout;
  layout.version = version;
  layout.fields = customer_fields();
  return make_table(layout);
}

std::string upper_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Replaces every `from` in *text by `to`; returns how many there were.
int replace_all(std::string* text, const std::string& from, const std::string& to) {
  int count = 0;
  for (std::size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
    ++count;
  }
  return count;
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
std::string customer_screen(const std::string& listed, const std::string& shown_output, bool appended) {
  std::string summary = kCustomerSummary;
  EXPECT_EQ(replace_all(&summary, "CUSTOMER.DBF", listed), 1);
  return summary + (appended ? "Output appended to " : "Output written to ") + shown_output + "\n" + kBanner +
         "  \n\a";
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
// the output. The text shows each such character as '?' (the listed path and
// alias of the fragment, the screen), and the files are the ones typed.
TEST_F(WindowsPaths, TablesAndOutputsNamedInOtherScriptsOpenUnderTheirExactNames) {
  ASSERT_TRUE(utf8_locale()) << "wine must pass UTF-8 names: run in a UTF-8 locale such as C.UTF-8";
  struct Case {
    std::string table, output;  // as typed, here in UTF-8
    std::string listed, alias, shown_output;  // their text in code page 1252
  };
  const Case cases[] = {
      {"\xc5\x81\xc3\xb3" "d\xc5\xba.DBF", "Wyj\xc5\x9b" "cie.prg",  // Łódź.DBF, Wyjście.prg
       "?\xf3" "D?.DBF", "?\xf3" "d?", "wyj?cie.prg"},
      {"\xe6\x97\xa5\xe6\x9c\xac.DBF", "\xe5\x87\xba\xe5\x8a\x9b.prg",  // 日本.DBF, 出力.prg
       "??.DBF", "??", "??.prg"},
      {"\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1 \xce\xba\xce\xb1\xcf\x86\xce\xad\xcf\x82.DBF",
       "\xce\x91\xcf\x81\xcf\x87\xce\xb5\xce\xaf\xce\xbf \xce\xb5\xce\xbe\xcf\x8c\xce\xb4\xce\xbf\xcf\x85.prg",
       // Ελλάδα καφές.DBF, Αρχείο εξόδου.prg
       "?????? ?????.DBF", "?????? ?", "?????? ??????.prg"},
  };
  for (const Case& c : cases) {
    write_file(path(c.table), table_);
    RunResult r = run({c.table, c.output});
    EXPECT_EQ(r.status, 0) << c.table;
    EXPECT_EQ(r.output, customer_screen(c.listed, c.shown_output, false)) << c.table;
    const std::string fragment = customer_fragment(c.listed, c.alias);
    EXPECT_EQ(read_file(path(c.output)), fragment) << c.output;
    // Nothing under another spelling: the folder holds what it held and the output.
    std::vector<std::string> expected = {"T.DBF", "sub", c.table, c.output};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries_of(dir_), expected) << c.table;

    r = run({c.table, c.output});
    EXPECT_EQ(r.status, 0) << c.table;
    EXPECT_EQ(r.output, customer_screen(c.listed, c.shown_output, true)) << c.table;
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
  EXPECT_EQ(read_file(path(output)), customer_fragment("?.DBF", "?"));
  EXPECT_EQ(read_file(path(table)), table_);
}

// The identity check still sees through other spellings of such a name,
// non-ASCII case included, which the file system ignores.
TEST_F(WindowsPaths, TheInputByAnotherSpellingOfANameInAnotherScriptIsRefused) {
  ASSERT_TRUE(utf8_locale()) << "wine must pass UTF-8 names: run in a UTF-8 locale such as C.UTF-8";
  const std::string table = "\xc5\x81\xc3\xb3" "d\xc5\xba.DBF";  // Łódź.DBF
  write_file(path(table), table_);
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
  EXPECT_EQ(r.output, customer_screen("M\xfcLLER.DBF", "m\xfcller.prg", false));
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
    EXPECT_EQ(r.output, customer_screen(upper_ascii(c.table), lower_ascii(c.output), false)) << c.table;
    EXPECT_EQ(read_file(c.output_file), customer_fragment(upper_ascii(c.table), "t")) << c.output;
  }
  EXPECT_EQ(read_file(deep + "/T.DBF"), table_);
}

}  // namespace
