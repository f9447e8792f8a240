// Runs the built dabforge in a temporary folder and compares the whole of
// standard output, the exit status and the files left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "table_folder.h"

namespace {

using EndToEnd = TableFolderTest;

const char kClosing[] = "\nDabforge brought to you by Quondrix!\n  \n\a";

TEST_F(EndToEnd, SyntaxMessageForAnyOtherNumberOfArguments) {
  const std::vector<std::vector<std::string>> argument_lists = {{}, {"A.DBF"}, {"A.DBF", "B.PRG", "C"}};
  for (const auto& args : argument_lists) {
    RunResult r = run(args);
    EXPECT_EQ(r.output, failure("\nSyntax : dabforge <inputDbf> <outputFile>\n"));
    EXPECT_EQ(r.status, 1);
  }
}

const char kUsageStart[] =
    "Usage: dabforge <inputDbf> <outputFile>\n"
    "       dabforge --help | -h | --version\n"
    "\n"
    "Reads the header of the dBASE III table inputDbf and writes a fragment of\n"
    "Clipper 5 source for its fields to outputFile, created or appended to, then\n"
    "shows a summary of the header.\n"
    "\n"
    "Exit status: 0 when the fragment was written, 1 after a failure message.\n";

// The usage ends by naming the manual: the page for man, or on Windows the
// HTML file that the .zip holds.
std::string usage() {
  const char* manual = tool_runs_under_wine() ? "See dabforge.html, beside dabforge.exe, for the details.\n"
                                              : "See man dabforge for the details.\n";
  return kUsageStart + std::string(manual);
}

// The version as the package's changelog records it on its first line,
// "dabforge (0.1.0) unstable; ...". The tool is not built from that file,
// so a version printed from the wrong source shows.
std::string version_in_changelog() {
  const std::string text = read_file(std::string(DABFORGE_SOURCE_DIR) + "/packaging/changelog");
  const std::string head = "dabforge (";
  if (text.rfind(head, 0) != 0) return "(no version in packaging/changelog)";
  return text.substr(head.size(), text.find(')') - head.size());
}

// Only a lone --help, -h or --version is an option; anything else keeps the
// syntax failure, and in a two-argument run an option is a file name.
TEST_F(EndToEnd, HelpAndVersionAsTheOnlyArgument) {
  struct Case {
    std::vector<std::string> args;
    std::string output;
    int status;
  };
  const std::string syntax = failure("\nSyntax : dabforge <inputDbf> <outputFile>\n");
  const std::vector<Case> cases = {
      {{"--help"}, usage(), 0},
      {{"-h"}, usage(), 0},
      {{"--version"}, "dabforge " + version_in_changelog() + "\n", 0},
      {{"--verbose"}, syntax, 1},
      {{"-V"}, syntax, 1},
      {{"--HELP"}, syntax, 1},
      {{"--help", "--version", "x"}, syntax, 1},
      {{"--help", "out.prg"}, failure("\nUnable to open --help!\n"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunResult r = run(c.args);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.status, c.status);
  }
  EXPECT_FALSE(file_exists(path("out.prg")));
  EXPECT_FALSE(file_exists(path("x")));
}

// With standard output closed the text has nowhere to go, and nothing went
// wrong: the run succeeds.
TEST_F(EndToEnd, HelpAndVersionWithStandardOutputClosedSucceed) {
  // Wine opens a directory of its own at the free number 1, which the
  // program then gets as its standard output; the Windows suite starts runs
  // with no standard handles instead.
  if (tool_runs_under_wine()) GTEST_SKIP() << "under wine a closed descriptor 1 is taken by wine's own files";
  for (const std::string option : {"--help", "-h", "--version"}) {
    RunResult r = run_wrapped({"sh", "-c", "exec \"$0\" \"$@\" >&-"}, {option});
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_EQ(r.output, "") << option;
  }
}

// Usage text that standard output refuses is a failure, not a success.
TEST_F(EndToEnd, HelpThatCannotBeWrittenFails) {
  for (const std::string option : {"--help", "--version"}) {
    RunResult r = run_wrapped({"sh", "-c", "exec \"$0\" \"$@\" >/dev/full"}, {option});
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(r.output, "") << option;
  }
}

TEST_F(EndToEnd, SameNameInAnyCaseIsRefusedBeforeAnyFileIsTouched) {
  RunResult r = run({"DATA.DBF", "data.dbf"});
  EXPECT_EQ(r.output, failure("\nAre you out of your mind?\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(file_exists(path("data.dbf")));
}

TEST_F(EndToEnd, InputThatCannotBeOpened) {
  mkdir(path("Folder.DBF").c_str(), 0755);
  const std::pair<std::string, std::string> cases[] = {
      {"Data.DBF", "\nUnable to open data.dbf!\n"},
      {"Folder.DBF", "\nUnable to open folder.dbf!\n"},  // a directory is not a table
  };
  for (const auto& c : cases) {
    RunResult r = run({c.first, "OUT.PRG"});
    EXPECT_EQ(r.output, failure(c.second)) << c.first;
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(path("OUT.PRG")));
  }
}

TEST_F(EndToEnd, InputThatIsNotATableLeavesTheOutputUntouched) {
  add_table("empty.dbf", "");
  add_table("notes.txt", "Hello, this is text\n");
  add_table("foxpro.dbf", std::string("\x30") + make_table(TableSpec{}).substr(1));
  add_table("dbase4.dbf", std::string("\x8b") + make_table(TableSpec{}).substr(1));
  const std::pair<std::string, std::string> cases[] = {
      {"empty.dbf", "\nEMPTY.DBF is not an xBase file!\n"},
      {"notes.txt", "\nNOTES.TXT is not an xBase file!\n"},
      {"foxpro.dbf", "\nFOXPRO.DBF is not an xBase file!\n"},
      {"dbase4.dbf", "\nDBASE4.DBF is not an xBase file!\n"},
  };
  for (const auto& c : cases) {
    RunResult r = run({c.first, "out.prg"});
    EXPECT_EQ(r.output, failure(c.second)) << c.first;
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(path("out.prg")));
  }
  write_file(path("kept.prg"), "old text\n");
  RunResult r = run({"notes.txt", "kept.prg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(path("kept.prg")), "old text\n");
}

TEST_F(EndToEnd, OutputThatCannotBeCreatedOrOpened) {
  add_customer("CUSTOMER.DBF");
  mkdir(path("adir").c_str(), 0755);
  symlink("nowhere/at/all", path("dangling").c_str());
  symlink("loop2", path("loop1").c_str());
  symlink("loop1", path("loop2").c_str());
  const std::pair<std::string, std::string> cases[] = {
      {"NoSuchDir/Out.PRG", "\nUnable to create nosuchdir/out.prg!\n"},
      {"adir", "\nUnable to truncate adir!\n"},
      {"dangling", "\nUnable to truncate dangling!\n"},
      {"loop1", "\nUnable to truncate loop1!\n"},
  };
  for (const auto& c : cases) {
    RunResult r = run({"CUSTOMER.DBF", c.first});
    EXPECT_EQ(r.output, failure(c.second)) << c.first;
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_FALSE(file_exists(path("nowhere")));
}

TEST_F(EndToEnd, TheInputByAnotherSpellingIsRefused) {
  add_customer("T.DBF");
  mkdir(path("sub").c_str(), 0755);
  link(path("T.DBF").c_str(), path("hard.dbf").c_str());
  symlink("T.DBF", path("soft.dbf").c_str());
  tables_.push_back({"hard.dbf", read_file(path("T.DBF"))});
  for (const std::string& other : {std::string("./T.DBF"), std::string("sub/../T.DBF"), path("T.DBF"),
                                   std::string("hard.dbf"), std::string("soft.dbf")}) {
    RunResult r = run({"T.DBF", other});
    EXPECT_EQ(r.output, failure("\nAre you out of your mind?\n")) << other;
    EXPECT_EQ(r.status, 1);
  }
}

// Each file system numbers its files from its own start, so the input and
// an output on another one can share an inode number and still be two
// files: the output is appended to, not refused.
TEST_F(EndToEnd, AnOutputOnAnotherFileSystemWithTheInputsInodeNumberIsAppended) {
  if (tool_runs_under_wine()) GTEST_SKIP() << "the mounts live in this test's own namespace, which wine's server is not in";
  struct Mounted {
    std::vector<std::string> at;
    ~Mounted() {
      for (const std::string& point : at) unmount(point);
    }
  } mounted;
  for (const char* disk : {"one", "two"}) {
    if (!mount_tmpfs(path(disk), "64k")) GTEST_SKIP() << "no tmpfs can be mounted here";
    mounted.at.push_back(path(disk));
  }
  // The first file made on each fresh file system.
  TableSpec layout;
  layout.fields = customer_fields();
  const std::string table = make_table(layout);
  write_file(path("one/T.DBF"), table);
  write_file(path("two/out.prg"), "procedure main\n");
  struct stat input, output;
  ASSERT_EQ(stat(path("one/T.DBF").c_str(), &input), 0);
  ASSERT_EQ(stat(path("two/out.prg").c_str(), &output), 0);
  ASSERT_NE(input.st_dev, output.st_dev);
  if (input.st_ino != output.st_ino) GTEST_SKIP() << "this system's tmpfs mounts share one inode count";
  const RunResult reference = run({"one/T.DBF", "reference.prg"});
  ASSERT_EQ(reference.status, 0);
  const RunResult r = run({"one/T.DBF", "two/out.prg"});
  EXPECT_EQ(r.status, 0);
  std::string expected_screen = reference.output;
  const std::string written = "Output written to reference.prg";
  expected_screen.replace(expected_screen.find(written), written.size(), "Output appended to two/out.prg");
  EXPECT_EQ(r.output, expected_screen);
  EXPECT_EQ(read_file(path("two/out.prg")), "procedure main\n" + read_file(path("reference.prg")));
  EXPECT_EQ(read_file(path("one/T.DBF")), table);
}

TEST_F(EndToEnd, LongPathsInMessagesAreShownWhole) {
  const std::string name(200, 'Q');
  RunResult r = run({name + ".DBF", "out.prg"});
  EXPECT_EQ(r.output, failure("\nUnable to open " + std::string(200, 'q') + ".dbf!\n"));
}

TEST_F(EndToEnd, NewOutputFileAndSummary) {
  add_customer("CUSTOMER.DBF");
  RunResult r = run({"CUSTOMER.DBF", "VARS.PRG"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, std::string(kCustomerSummary) + "Output written to vars.prg\n" + kClosing);
  const std::string text = read_file(path("VARS.PRG"));
  EXPECT_EQ(text.rfind("/* FILENAME: CUSTOMER.DBF */\n\n/* declare variables */\n"
                       "priv cName, nBalance, dJoined, lActive, mNotes \n\n",
                       0),
            0u);
  EXPECT_EQ(text.substr(text.size() - 76), "/*================================================= End Of CUSTOMER.DBF */\n\n");
}

TEST_F(EndToEnd, TheCustomerExampleWrittenByteForByte) {
  // Under wine C: is a drive; windows_e2e_test.cc runs this case there.
  if (tool_runs_under_wine()) GTEST_SKIP() << "C:\\DATA is a drive path on Windows";
  add_customer("C:\\DATA\\Customer.dbf", 0x83);
  RunResult r = run({"C:\\DATA\\Customer.dbf", "out.prg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(path("out.prg")), read_file(std::string(DABFORGE_SOURCE_DIR) + "/tests/golden/customer.prg"));
}

TEST_F(EndToEnd, WideCharacterFieldsOfAClipperTableByteForByte) {
  // Lengths over 255 keep their high byte in the decimal-count byte.
  TableSpec layout;
  layout.fields = {{"WIDE", 'C', 0, 1},
                   {"MEMO_TEXT", 'C', 254, 255},
                   {"CODE", 'C', 255, 0},
                   {"AMOUNT", 'N', 12, 4},
                   {"ODD", 'X', 4, 2}};
  add_table("HARBOUR.DBF", make_table(layout));
  RunResult r = run({"HARBOUR.DBF", "wide.prg"});
  EXPECT_EQ(r.status, 0);
  // The summary's figures are the header's as stored: the fixture's record
  // length adds up the length bytes alone.
  EXPECT_EQ(r.output,
            "File Name          \x11\x10 HARBOUR.DBF\n"
            "Number Of Fields   \x11\x10 5\n"
            "DBT File           \x11\x10 No\n"
            "Last Update        \x11\x10 07/15/91\n"
            "Number of Records  \x11\x10 0\n"
            "Structure Length   \x11\x10 193\n"
            "Record Length      \x11\x10 526\n"
            "File Size          \x11\x10 193\n\n"
            "Output written to wide.prg\n" +
                std::string(kClosing));
  EXPECT_EQ(read_file(path("wide.prg")),
            read_file(std::string(DABFORGE_SOURCE_DIR) + "/tests/golden/wide_character_fields.prg"));
}

TEST_F(EndToEnd, AnExistingOutputIsAppendedToEvenWhenEmpty) {
  add_customer("CUSTOMER.DBF");
  write_file(path("vars.prg"), "");
  RunResult first = run({"CUSTOMER.DBF", "vars.prg"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.output, std::string(kCustomerSummary) + "Output appended to vars.prg\n" + kClosing);
  const std::string fragment = read_file(path("vars.prg"));
  ASSERT_FALSE(fragment.empty());
  RunResult second = run({"CUSTOMER.DBF", "vars.prg"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(read_file(path("vars.prg")), fragment + fragment);

  write_file(path("main.prg"), "procedure main\n");
  EXPECT_EQ(run({"CUSTOMER.DBF", "main.prg"}).status, 0);
  EXPECT_EQ(read_file(path("main.prg")), "procedure main\n" + fragment);
}

TEST_F(EndToEnd, MemoTableWithRecordsAndATableWithoutFields) {
  TableSpec layout;
  layout.version = 0x83;
  layout.records = 1234;
  layout.fields = customer_fields();
  add_table("MEMO.DBF", make_table(layout) + std::string(200, ' '));
  RunResult r = run({"MEMO.DBF", "Out.Prg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "File Name          \x11\x10 MEMO.DBF\n"
            "Number Of Fields   \x11\x10 5\n"
            "DBT File           \x11\x10 Yes\n"
            "Last Update        \x11\x10 07/15/91\n"
            "Number of Records  \x11\x10 1234\n"
            "Structure Length   \x11\x10 193\n"
            "Record Length      \x11\x10 50\n"
            "File Size          \x11\x10 393\n\n"
            "Output written to out.prg\n" +
                std::string(kClosing));

  add_table("NONE.DBF", make_table(TableSpec{}));
  r = run({"NONE.DBF", "none.prg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("Number Of Fields   \x11\x10 0\n"), std::string::npos);
  EXPECT_NE(r.output.find("Structure Length   \x11\x10 33\n"), std::string::npos);
  EXPECT_EQ(read_file(path("none.prg")).substr(0, 52), "/* FILENAME: NONE.DBF */\n\n/* declare variables */\n\n\n");
}

TEST_F(EndToEnd, ACreatedFileHasTheModeTheUmaskLeaves) {
  if (tool_runs_under_wine()) GTEST_SKIP() << "a Windows program has no umask; wine's server creates the file";
  add_customer("CUSTOMER.DBF");
  const std::pair<mode_t, mode_t> cases[] = {{022, 0644}, {077, 0600}, {002, 0664}};
  const mode_t own_mask = umask(022);
  for (const auto& c : cases) {
    char output[16];
    std::snprintf(output, sizeof output, "mask%03o.prg", static_cast<unsigned>(c.first));
    umask(c.first);  // the tool inherits it
    const RunResult r = run({"CUSTOMER.DBF", output});
    umask(own_mask);
    EXPECT_EQ(r.status, 0);
    struct stat st;
    ASSERT_EQ(stat(path(output).c_str(), &st), 0) << output;
    EXPECT_EQ(st.st_mode & 0777, c.second) << "umask 0" << std::oct << c.first;
  }
}

}  // namespace
