// The output as a run holds it, through dabforge.exe under wine: runs on one
// output take turns under its lock, a run waiting for it says so and stops
// at Ctrl+C with nothing written, a table is refused as output, and a run
// started with no standard handles at all writes its fragment alone. A small Windows program (tests/windows_helper.cc) holds the
// lock as another run would, or starts the run without handles; wine turns a
// SIGINT into the Ctrl+C a console sends. Skipped against the Linux tool.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "harness/expected.h"
#include "harness/folders.h"
#include "harness/output_fs.h"
#include "harness/proc.h"

namespace {

// Windows ends a run on Ctrl+C with STATUS_CONTROL_C_EXIT, 0xC000013A; wine
// passes its low byte on as the exit status.
constexpr int kControlCExit = 0x3A;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool still_running(int pid) { return !has_exited(pid); }

class WindowsHeldOutput : public TableFolderTest {
 protected:
  void SetUp() override {
    if (!tool_runs_under_wine()) GTEST_SKIP() << "needs the Windows build under wine";
    helper_ = environment("DABFORGE_E2E_WINDOWS_HELPER");
    ASSERT_FALSE(helper_.empty()) << "DABFORGE_E2E_WINDOWS_HELPER names the helper .exe (.ci/windows.sh sets it)";
    TableFolderTest::SetUp();
  }

  // Whatever a test ends with, the holder lets go and is waited for.
  void TearDown() override {
    if (holder_ > 0) {
      write_file(path("release"), "");
      wait_for(holder_);
    }
    TableFolderTest::TearDown();
  }

  // Locks all of the output until release() (tests/windows_helper.cc),
  // with a shared lock if asked.
  void hold(const std::string& output, bool shared = false) {
    unlink(path("release").c_str());
    unlink(path("holder.screen").c_str());
    std::vector<std::string> command = {"wine", helper_, "hold", output, "release"};
    if (shared) command.push_back("shared");
    holder_ = start_command(command, dir_, path("holder.screen"));
    ASSERT_TRUE(wait_until([&] { return read_file(path("holder.screen")) == "locked\n"; }));
  }

  int release() {
    write_file(path("release"), "");
    const int status = wait_for(holder_);
    holder_ = -1;
    return status;
  }

  std::string fragment_of(const std::string& table) {
    const RunResult r = run({table, "reference.prg"});
    EXPECT_EQ(r.status, 0) << table << "\n" << r.output;
    const std::string fragment = read_file(path("reference.prg"));
    unlink(path("reference.prg").c_str());
    return fragment;
  }

  std::string helper_;
  int holder_ = -1;
};

// Another holder of the lock keeps the run waiting with its output open; it
// says so on standard error after about a second. A Ctrl+C meanwhile ends
// the run at once with nothing written; left to wait, it appends its
// fragment once the holder lets go. A shared lock, as a reader may hold,
// keeps it waiting too: the run's own lock is exclusive.
TEST_F(WindowsHeldOutput, ARunWaitingForTheLockSaysSoAndStopsAtCtrlC) {
  add_customer("CUSTOMER.DBF");
  const std::string fragment = fragment_of("CUSTOMER.DBF");
  const std::string before = "procedure main\n";
  const std::string waiting = "dabforge: waiting for Out.PRG, locked by another program (Ctrl+C to stop)\n";
  struct Case {
    bool interrupted;
    bool shared;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
    const bool interrupted = c.interrupted;
    SCOPED_TRACE(std::string(interrupted ? "Ctrl+C while it waits" : "left to wait") +
                 (c.shared ? ", a shared lock" : ""));
    write_file(path("Out.PRG"), before);
    unlink(path("errors").c_str());
    ASSERT_NO_FATAL_FAILURE(hold("Out.PRG", c.shared));
    std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$@\" 2>errors", "sh"};
    const std::vector<std::string> tool = tool_command(DABFORGE_BINARY, {"CUSTOMER.DBF", "Out.PRG"});
    command.insert(command.end(), tool.begin(), tool.end());
    const int run = start_command(command, dir_, path("screen"));
    ASSERT_TRUE(wait_until([&] { return read_file(path("errors")) == waiting; })) << read_file(path("errors"));
    EXPECT_TRUE(still_running(run)) << "the run did not wait for the lock";
    EXPECT_EQ(read_file(path("Out.PRG")), before);
    if (interrupted) {
      kill(run, SIGINT);
      ASSERT_TRUE(ends_in_time(run)) << "Ctrl+C did not end the waiting run";
      EXPECT_EQ(wait_for(run), kControlCExit);
      EXPECT_EQ(read_file(path("Out.PRG")), before);
      EXPECT_EQ(release(), 0);
    } else {
      EXPECT_EQ(release(), 0);
      EXPECT_EQ(wait_for(run), 0);
      EXPECT_EQ(read_file(path("Out.PRG")), before + fragment);
    }
    EXPECT_EQ(read_file(path("screen")),
              interrupted ? "" : std::string(kCustomerSummary) + "Output appended to out.prg\n" + kBannerText + "  \n\a");
    EXPECT_EQ(read_file(path("errors")), waiting);
  }
}

// A Ctrl+C while the write is held partway (the test's file system has
// taken half the fragment and holds the rest) is held back: the run writes
// the whole fragment and only then ends as a Ctrl+C ends it. Wine turns the
// SIGINT into a console's Ctrl+C: the signal interrupts the held write,
// which wine tries again (held again by the file system), and runs the
// console's handlers on a thread it starts for them; the write goes on
// once that thread has ended. The run is made in nobody's wine prefix,
// whose server is the one that sees the test's mount.
TEST_F(WindowsHeldOutput, ACtrlCInsideAWriteHeldPartwayWaitsForTheWholeFragment) {
  add_fields("T.DBF", 200);
  const std::string fragment = fragment_of("T.DBF");
  const std::string why_not = as_unprivileged_user();
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  OutputFs fs(path("fuse"), "held-write");
  if (!fs.why_not().empty()) GTEST_SKIP() << fs.why_not();
  const std::string before = "procedure main\n";
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "appending" : "creating");
    const std::string output = existing ? "fuse/old.prg" : "fuse/new.prg";
    if (existing) write_file(path(output), before);
    const int run = start_unprivileged({"T.DBF", output});
    ASSERT_TRUE(fs.write_is_held()) << "the run's write never came to the held part";
    const std::set<int> threads = threads_of(run);
    kill(run, SIGINT);
    ASSERT_TRUE(fs.write_is_held()) << "the Ctrl+C did not interrupt the held write";
    // The handlers' thread has ended, or has ended the run.
    ASSERT_TRUE(wait_until([&] { return threads_of(run) == threads || has_exited(run); }));
    EXPECT_TRUE(still_running(run)) << "the Ctrl+C ended the run inside its write";
    fs.release_write();
    ASSERT_TRUE(ends_in_time(run)) << "the run never ended";
    EXPECT_EQ(wait_for(run), kControlCExit) << "the Ctrl+C was forgotten";
    EXPECT_EQ(read_file(path("screen")), "");
    EXPECT_EQ(read_file(path(output)), (existing ? before : "") + fragment);
  }
}

// An existing output that is another table is refused before anything is
// written; a lock that comes at once says nothing on standard error.
TEST_F(WindowsHeldOutput, ATableIsNeverAppendedTo) {
  add_customer("CUSTOMER.DBF");
  add_customer("OTHER.DBF", 0x83);
  const RunResult r = run({"CUSTOMER.DBF", "OTHER.DBF"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, failure("\nAre you out of your mind?\n"));
  // OTHER.DBF is compared with its bytes when the test ends.
  std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$@\" 2>errors >screen", "sh"};
  const std::vector<std::string> tool = tool_command(DABFORGE_BINARY, {"CUSTOMER.DBF", "out.prg"});
  command.insert(command.end(), tool.begin(), tool.end());
  EXPECT_EQ(run_command(command, dir_).status, 0);
  EXPECT_EQ(read_file(path("errors")), "");
}

// A process started without a console may have no standard handles at all;
// the run still writes its fragment alone, or leaves everything as it was.
// The usage and the version, with nowhere to show them, still succeed.
TEST_F(WindowsHeldOutput, RunsWithNoStandardHandlesTouchOnlyTheirOutput) {
  add_customer_the_table_check_lets_through("x.dbf");
  add_customer("t.dbf");
  const std::string fragment = fragment_of("t.dbf");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* before;  // what out.prg holds before the run; nullptr for no file
    long file_size_limit;
    int status;
    bool written;  // out.prg then holds the fragment
  };
  const Case cases[] = {
      {"the input by another spelling", {"x.dbf", ".\\x.dbf"}, nullptr, 0, 1, false},
      {"a write over the file-size limit", {"t.dbf", "out.prg"}, "", 600, 1, false},
      {"a run that succeeds", {"t.dbf", "out.prg"}, nullptr, 0, 0, true},
      {"--help", {"--help"}, nullptr, 0, 0, false},
      {"--version", {"--version"}, nullptr, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(path("out.prg").c_str());
    if (c.before != nullptr) write_file(path("out.prg"), c.before);
    std::vector<std::string> command = {"wine", helper_, "bare", windows_spelling(tool_binary(DABFORGE_BINARY))};
    command.insert(command.end(), c.args.begin(), c.args.end());
    const RunResult r = run_command(command, dir_, c.file_size_limit);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, "");
    if (c.written) {
      EXPECT_EQ(read_file(path("out.prg")), fragment);
    } else if (c.before != nullptr) {
      EXPECT_EQ(read_file(path("out.prg")), c.before);
    } else {
      EXPECT_FALSE(file_exists(path("out.prg")));
    }
  }
  // x.dbf is compared with its bytes when the test ends.
}

}  // namespace
