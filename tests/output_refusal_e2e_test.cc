// Outputs the tool refuses, through the built dabforge: its own input,
// however the name is spelled, and any existing file whose first bytes are a
// table's header as any producer writes it ("Are you out of your mind?",
// status 1, nothing written); program texts, and an output that is only like
// the input (another file system's file with the same inode number), are
// appended to.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "harness/expected.h"
#include "harness/folders.h"
#include "harness/proc.h"
#include "harness/run.h"
#include "harness/strace.h"

namespace {

class Refusal : public TableFolderTest {};

class PosixRefusal : public PosixTableFolderTest {};

TEST_F(Refusal, SameNameInAnyCaseIsRefusedBeforeAnyFileIsTouched) {
  RunResult r = run({"DATA.DBF", "data.dbf"});
  EXPECT_EQ(r.output, failure("\nAre you out of your mind?\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(file_exists(path("data.dbf")));
}

TEST_F(Refusal, TheInputByAnotherSpellingIsRefused) {
  add_customer_the_table_check_lets_through("T.DBF");
  // As the output of another run it is appended to: only the same-file
  // check refuses it below.
  add_customer("OTHER.DBF");
  write_file(path("copy.dbf"), read_file(path("T.DBF")));
  ASSERT_EQ(run({"OTHER.DBF", "copy.dbf"}).status, 0);
  ASSERT_NE(read_file(path("copy.dbf")), read_file(path("T.DBF")));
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
TEST_F(Refusal, AnOutputOnAnotherFileSystemWithTheInputsInodeNumberIsAppended) {
  if (tool_runs_under_wine()) GTEST_SKIP() << "the mounts live in this test's own namespace, which wine's server is not in";
  struct Mounted {
    std::vector<std::string> at;
    ~Mounted() {
      for (const std::string& point : at) unmount(point);
    }
  } mounted;
  for (const char* disk : {"one", "two"}) {
    if (!mount_tmpfs(path(disk), "64k")) GTEST_SKIP() << "no tmpfs can be mounted here: " << (private_mount_namespace().empty() ? "the mount fails" : private_mount_namespace());
    mounted.at.push_back(path(disk));
  }
  // The first file made on each fresh file system.
  TableLayout layout;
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

// An existing output that is a dBASE III table is refused before anything
// is written, however it is reached: another table named by a slip, or the
// input itself through a file system that shows it under two identities.
TEST_F(Refusal, ATableIsNeverAppendedTo) {
  add_customer("T.DBF");
  add_customer("OTHER.DBF", 0x83);
  TableLayout long_header;
  long_header.fields = customer_fields();
  long_header.header_length = 40001;  // the terminator far past the descriptors
  std::string padded = make_table(long_header);
  padded.resize(40001, ' ');
  padded[40000] = '\x0D';
  add_table("LONG.DBF", padded);
  const std::string fragment = fragment_of("T.DBF");
  const std::string refused = failure("\nAre you out of your mind?\n");
  struct Case {
    const char* what;
    const char* output;
    std::string before;  // "" for one of the tables above, compared after the test
    bool is_table;
  };
  // Text that begins as a table does but ends before the terminator, or has
  // none there: appended to as any file.
  std::string no_terminator = fixed_part(0x03, 100) + std::string(80, 'x');
  std::string past_the_end = fixed_part(0x83, 200) + std::string(20, 'x');
  const Case cases[] = {
      {"another table", "OTHER.DBF", "", true},
      {"a table with a header longer than the tool reads of an input", "LONG.DBF", "", true},
      {"a version byte but no terminator", "no_terminator.prg", no_terminator, false},
      {"a header longer than the file", "past_the_end.prg", past_the_end, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.is_table) write_file(path(c.output), c.before);
    const RunResult r = run({"T.DBF", c.output});
    if (c.is_table) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.output, refused);
    } else {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(read_file(path(c.output)), c.before + fragment);
    }
  }
  if (tool_runs_under_wine()) return;
  // The input through overlayfs, the output through its lower folder, and
  // the other way round: two st_dev for one table.
  ASSERT_EQ(mkdir(path("lower").c_str(), 0755), 0);
  add_customer("lower/T.DBF");
  const std::string script =
      "mkdir upper work merged && mount -t overlay overlay -o lowerdir=lower,upperdir=upper,workdir=work merged"
      " || exit 77\n"
      "\"$@\" merged/T.DBF lower/T.DBF > screen1; echo $? > status1\n"
      "\"$@\" lower/T.DBF merged/T.DBF > screen2; echo $? > status2\n"
      "cmp -s lower/T.DBF merged/T.DBF && echo same > compared\n";
  if (!why_scripts_cannot_mount().empty()) GTEST_SKIP() << why_scripts_cannot_mount();
  const int status = in_mount_namespace(script, dir_, DABFORGE_BINARY);
  if (status == 77) GTEST_SKIP() << "overlayfs cannot be mounted here";
  for (const char* n : {"1", "2"}) {
    SCOPED_TRACE(std::string("overlay, way ") + n);
    EXPECT_EQ(read_file(path(std::string("status") + n)), "1\n");
    EXPECT_EQ(read_file(path(std::string("screen") + n)), refused);
  }
  // lower/T.DBF is compared with its bytes when the test ends; opening the
  // merged one for appending copies it up, as any open for writing does.
  EXPECT_EQ(read_file(path("compared")), "same\n");
}

// Every producer's table, whatever its version byte, with records after its
// header: refused with nothing written.
TEST_F(Refusal, EveryProducersTableIsRefused) {
  add_customer("T.DBF");
  for (const NamedBytes& header : producer_headers()) {
    SCOPED_TRACE(header.what);
    const std::string name = header.what + ".dbf";
    add_table(name, header.bytes + std::string(100, ' ') + "\x1a");
    const RunResult r = run({"T.DBF", name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, failure("\nAre you out of your mind?\n"));
    // Each is compared with its bytes when the test ends.
  }
}

// Program texts, among them ones that start with digits or with a table's
// version byte, are appended to as any output is.
TEST_F(Refusal, ProgramTextsAreAppendedTo) {
  add_customer("T.DBF");
  const std::string fragment = fragment_of("T.DBF");
  const RunResult reference = run({"T.DBF", "reference.prg"});
  ASSERT_EQ(reference.status, 0);
  for (const NamedBytes& text : program_texts()) {
    SCOPED_TRACE(text.what);
    const std::string name = text.what + ".prg";
    write_file(path(name), text.bytes);
    const RunResult r = run({"T.DBF", name});
    EXPECT_EQ(r.status, 0);
    std::string expected_screen = reference.output;
    const std::string written = "Output written to reference.prg";
    expected_screen.replace(expected_screen.find(written), written.size(), "Output appended to " + name);
    EXPECT_EQ(r.output, expected_screen);
    EXPECT_TRUE(read_file(path(name)) == text.bytes + fragment);
  }
}

// Tables made by Harbour's dbCreate() with its drivers, each with records
// and, where it has a memo field, its memo file: DBFCDX (0xF5 with a memo),
// DBFNTX (0x83 with a DBT memo, 0xE5 with an SMT one), DBFFPT, DBFNSX and
// SIXCDX, and DBFCDX as Visual FoxPro (0x30). Refused as outputs, every one
// of their files left as it was.
TEST_F(Refusal, TablesHarbourMakesAreRefused) {
  const std::string missing = harbour_missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const std::string program = R"(#include "dbinfo.ch"
REQUEST DBFCDX, DBFNTX, DBFFPT, DBFNSX, SIXCDX
proc main
   local aMemo := { {"NAME", "C", 20, 0}, {"BALANCE", "N", 10, 2}, {"JOINED", "D", 8, 0}, ;
                    {"ACTIVE", "L", 1, 0}, {"NOTES", "M", 10, 0}, {"WIDE", "C", 300, 0} }
   local aPlain := { {"NAME", "C", 20, 0}, {"BALANCE", "N", 10, 2} }
   make("cdxmemo", aMemo, "DBFCDX")
   make("cdxplain", aPlain, "DBFCDX")
   make("ntxmemo", aMemo, "DBFNTX")
   make("ntxplain", aPlain, "DBFNTX")
   make("fptmemo", aMemo, "DBFFPT")
   make("nsxmemo", aMemo, "DBFNSX")
   make("sixmemo", aMemo, "SIXCDX")
   rddInfo(RDDI_MEMOTYPE, DB_MEMO_SMT, "DBFNTX")
   make("smtmemo", aMemo, "DBFNTX")
   rddInfo(RDDI_TABLETYPE, DB_DBF_VFP, "DBFCDX")
   make("vfpmemo", aMemo, "DBFCDX")
   make("vfpplain", aPlain, "DBFCDX")
return

static proc make(cName, aStruct, cDriver)
   local i
   dbCreate(cName, aStruct, cDriver)
   use (cName) new via (cDriver) exclusive
   for i := 1 to 3
      append blank
      fieldput(1, "Smith " + str(i, 1))
      if fieldpos("NOTES") > 0
         fieldput(fieldpos("NOTES"), replicate("a note ", 10 * i))
      endif
   next
   close
return
)";
  write_file(path("make.prg"), program);
  const RunResult built = run_command(
      {"/bin/sh", "-c", "'" + harbour_bin() + "/hbmk2' -gtcgi -q0 -omake make.prg 2>&1 && ./make 2>&1"}, dir_);
  ASSERT_EQ(built.status, 0) << built.output;
  add_customer("T.DBF");
  const std::pair<const char*, std::uint8_t> tables[] = {
      {"cdxmemo", 0xF5}, {"cdxplain", 0x03}, {"ntxmemo", 0x83}, {"ntxplain", 0x03}, {"fptmemo", 0xF5},
      {"nsxmemo", 0xE5}, {"sixmemo", 0xF5},  {"smtmemo", 0xE5}, {"vfpmemo", 0x30},  {"vfpplain", 0x30},
  };
  for (const auto& table : tables) {
    SCOPED_TRACE(table.first);
    const std::string name = std::string(table.first) + ".dbf";
    const std::string bytes = read_file(path(name));
    ASSERT_GT(bytes.size(), 32u);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), table.second);
    // The memo file beside it, where the driver made one.
    std::vector<std::pair<std::string, std::string>> memos;
    for (const char* extension : {".fpt", ".dbt", ".smt"})
      if (file_exists(path(table.first + std::string(extension))))
        memos.emplace_back(table.first + std::string(extension), read_file(path(table.first + std::string(extension))));
    const RunResult r = run({"T.DBF", name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, failure("\nAre you out of your mind?\n"));
    EXPECT_TRUE(read_file(path(name)) == bytes);
    for (const auto& memo : memos) EXPECT_TRUE(read_file(path(memo.first)) == memo.second) << memo.first;
  }
}

// A table made by Harbour's dbCreate() ends its descriptors with 0x0D 0x00;
// it is refused as output like any other.
TEST_F(PosixRefusal, AHarbourTableIsRefusedAsOutput) {
  add_customer("T.DBF");
  add_table("HB.DBF", read_file(std::string(DABFORGE_SOURCE_DIR) + "/tests/fixtures/harbour_dbcreate.dbf"));
  const RunResult r = run({"T.DBF", "HB.DBF"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, failure("\nAre you out of your mind?\n"));
  // HB.DBF is compared with its bytes when the test ends.
}

// The input seen through bindfs, which gives it another identity, and the
// same Harbour table as the output: refused by its bytes.
TEST_F(PosixRefusal, AHarbourTableSeenThroughBindfsIsRefusedAsOutput) {
  ASSERT_EQ(mkdir(path("real").c_str(), 0755), 0);
  add_table("real/HB.DBF", read_file(std::string(DABFORGE_SOURCE_DIR) + "/tests/fixtures/harbour_dbcreate.dbf"));
  const std::string script =
      "command -v bindfs >/dev/null || exit 77\n"
      "mkdir mnt && bindfs real mnt || exit 77\n"
      "\"$@\" mnt/HB.DBF real/HB.DBF > screen; echo $? > status\n"
      "fusermount -u mnt\n";
  const int status = in_mount_namespace(script, dir_, DABFORGE_BINARY);
  if (status == 77) GTEST_SKIP() << "no bindfs, FUSE or private mount namespace here";
  EXPECT_EQ(read_file(path("status")), "1\n");
  EXPECT_EQ(read_file(path("screen")), failure("\nAre you out of your mind?\n"));
  // real/HB.DBF is compared with its bytes when the test ends.
}

// A read of an existing output's start fails, the first (its fixed part)
// or the second (the rest of the header its fixed part declares): nothing
// is written, and the run says it cannot use the output.
TEST_F(PosixRefusal, AnOutputWhoseStartCannotBeReadIsNotWritten) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace";
  add_customer("T.DBF");
  std::string long_text;
  for (const NamedBytes& text : program_texts())
    if (text.what == "clipper_source_long") long_text = text.bytes;
  ASSERT_FALSE(long_text.empty());
  const std::pair<const char*, std::string> cases[] = {
      {", 32, 0)", "* kept\n"},  // the fixed part
      {", 32)", long_text},        // the rest, from byte 32
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    write_file(path("probe.prg"), c.second);
    const int start_read = call_number("pread64", {"T.DBF", "probe.prg"}, c.first);
    ASSERT_GT(start_read, 0);
    write_file(path("out.prg"), c.second);
    const RunResult r = run_wrapped(
        under_strace({"-o", "/dev/null", "-e", "inject=pread64:error=EIO:when=" + std::to_string(start_read)}),
        {"T.DBF", "out.prg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, failure("\nUnable to truncate out.prg!\n"));
    EXPECT_TRUE(read_file(path("out.prg")) == c.second);
  }
}

// A new output's start is never read: no other program can have put a table
// in it. With every read after the table's head failing, the run still
// writes it whole, and leaves nothing else.
TEST_F(PosixRefusal, ANewOutputsStartIsNeverRead) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace";
  add_customer("T.DBF");
  const std::string fragment = fragment_of("T.DBF");
  write_file(path("probe.prg"), "* kept\n");
  const int start_read = call_number("pread64", {"T.DBF", "probe.prg"}, ", 32, 0)");
  unlink(path("probe.prg").c_str());
  ASSERT_GT(start_read, 0);
  const RunResult r = run_wrapped(
      under_strace({"-o", "/dev/null", "-e", "inject=pread64:error=EIO:when=" + std::to_string(start_read) + "+"}),
      {"T.DBF", "new.prg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(path("new.prg")), fragment);
  EXPECT_EQ(private_names_left(), std::vector<std::string>());
}

// A program that ignores the lock copies a table to the output's name while
// the run makes its new output: the name is taken by the time the new output
// is whole, so the run opens what is there, and refuses the table.
TEST_F(PosixRefusal, ATableCopiedToTheNameOfANewOutputIsRefused) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace";
  add_customer("T.DBF");
  add_customer("OTHER.DBF", 0x83);
  const std::string table = read_file(path("OTHER.DBF"));
  const int make = openat_of_new_output("T.DBF");
  ASSERT_GT(make, 0);
  const std::string log = path("trace.log");
  const int tracer = start(strace_logging(log, {"openat:signal=SIGSTOP:when=" + std::to_string(make)}), {"T.DBF", "out.prg"});
  ASSERT_TRUE(wait_until([&] { return stopped_by_sigstop(log); }));
  EXPECT_FALSE(file_exists(path("out.prg")));
  write_file(path("out.prg"), table);
  ASSERT_TRUE(continue_until_ended(tracer));
  EXPECT_EQ(wait_for(tracer), 1);
  EXPECT_EQ(read_file(path("screen")), failure("\nAre you out of your mind?\n"));
  EXPECT_TRUE(read_file(path("out.prg")) == table);
  EXPECT_EQ(private_names_left(), std::vector<std::string>());
}

}  // namespace
