// Paths and command lines as Windows users type them, through the Windows
// build of dabforge under wine (.ci/windows.sh). On Linux a backslash or a
// drive letter is only part of a name, so these tests skip when the tool
// runs natively.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "process.h"
#include "table_fixture.h"

namespace {

const std::string kBinary = DABFORGE_BINARY;
const std::string kBanner = "\nDabforge brought to you by Quondrix!\n";
const std::string kEnd = " \n\a";

std::string failure(const std::string& message) { return kBanner + message + kEnd; }

// Wine's drive Z: is the Linux root.
std::string windows_spelling(const std::string& linux_path) {
  std::string path = "Z:" + linux_path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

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

}  // namespace
