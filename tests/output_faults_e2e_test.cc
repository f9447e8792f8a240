// Faults of an output made real, through the built dabforge: a table as
// Harbour writes it, an output renamed or replaced while the run waits, a
// waiting line into a terminal, a full standard error, no room for queued
// signals, Ctrl+Z as the lock is handed over, a stalled FUSE mount, a start
// that cannot be read, a table copied over a created output, the signals
// the C library keeps for itself, and a terminal as the output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "harness/expected.h"
#include "harness/folders.h"
#include "harness/proc.h"
#include "harness/strace.h"

namespace {

class OutputFaults : public TableFolderTest {
 protected:
  void SetUp() override {
    if (tool_runs_under_wine()) GTEST_SKIP() << "signals, terminals and mounts of a POSIX system";
    TableFolderTest::SetUp();
  }
  // As TableFolderTest::start, standard error onto errors_fd when given.
  int start(const std::vector<std::string>& wrapper, const std::vector<std::string>& args, int errors_fd = -1) {
    errors_fd_ = errors_fd;
    const int pid = TableFolderTest::start(wrapper, args);
    errors_fd_ = -1;
    return pid;
  }
  // The lock of the file at name is free: nobody, a stopped run included, holds it.
  bool lock_is_free(const std::string& name) {
    LockHolder probe;
    return probe.hold(path(name));
  }
};

// A table made by Harbour's dbCreate() ends its descriptors with 0x0D 0x00;
// it is refused as output like any other.
TEST_F(OutputFaults, AHarbourTableIsRefusedAsOutput) {
  add_customer("T.DBF");
  add_table("HB.DBF", read_file(std::string(DABFORGE_SOURCE_DIR) + "/tests/fixtures/harbour_dbcreate.dbf"));
  const RunResult r = run({"T.DBF", "HB.DBF"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, failure("\nAre you out of your mind?\n"));
  // HB.DBF is compared with its bytes when the test ends.
}

// The output renamed away and a new file made at its name while the run
// waits: the fragment goes into the file the name has now.
TEST_F(OutputFaults, AnOutputReplacedWhileTheRunWaitsIsOpenedAgain) {
  add_customer("T.DBF");
  const std::string fragment = fragment_of("T.DBF");
  write_file(path("out.prg"), "old\n");
  ASSERT_NO_FATAL_FAILURE(hold_lock("out.prg"));
  const int pid = start({}, {"T.DBF", "out.prg"});
  ASSERT_TRUE(wait_until([&] { return has_open(pid, path("out.prg")); }));
  ASSERT_EQ(rename(path("out.prg").c_str(), path("moved.prg").c_str()), 0);
  write_file(path("out.prg"), "new\n");
  release();
  EXPECT_EQ(wait_for(pid), 0);
  EXPECT_EQ(read_file(path("moved.prg")), "old\n");
  EXPECT_EQ(read_file(path("out.prg")), "new\n" + fragment);
  EXPECT_NE(read_file(path("screen")).find("Output appended to out.prg"), std::string::npos);
}

// Standard output a file, standard error a terminal: the waiting line shows
// the name's controls as '?', as the terminal's own rule has it.
TEST_F(OutputFaults, TheWaitingLineFollowsTheTerminalItGoesTo) {
  add_customer("T.DBF");
  const std::string name = "a\x1b]0;x\x07" "b\xc2\x9b" "c.prg";
  write_file(path(name), "");
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct termios raw;
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  ASSERT_NO_FATAL_FAILURE(hold_lock(name));
  const int pid = start({}, {"T.DBF", name}, slave);
  const std::string expected = waiting_line("a?]0;x?b?c.prg");
  std::string said;
  fcntl(master, F_SETFL, O_NONBLOCK);
  EXPECT_TRUE(wait_until([&] {
    char chunk[256];
    const ssize_t n = read(master, chunk, sizeof chunk);
    if (n > 0) said.append(chunk, static_cast<std::size_t>(n));
    return said.size() >= expected.size();
  })) << said;
  EXPECT_EQ(said, expected);
  release();
  EXPECT_EQ(wait_for(pid), 0);
  close(master);
  close(slave);
}

// Standard error a pipe nobody reads, full with the first part of the line:
// the waiting run still hears SIGTERM.
TEST_F(OutputFaults, AFullStandardErrorNeverMakesAWaitingRunDeaf) {
  add_customer("T.DBF");
  int ends_of_pipe[2];
  ASSERT_EQ(pipe2(ends_of_pipe, O_CLOEXEC), 0);
  ASSERT_GE(fcntl(ends_of_pipe[1], F_SETPIPE_SZ, 4096), 4096);
  const int room = fcntl(ends_of_pipe[1], F_GETPIPE_SZ);
  // A name long enough that the line cannot go in whole.
  std::string name;
  while (name.size() < static_cast<std::size_t>(room) - 40) name += "./";
  name += "out.prg";
  ASSERT_LT(name.size(), 4090u);
  write_file(path("out.prg"), "* kept\n");
  ASSERT_NO_FATAL_FAILURE(hold_lock("out.prg"));
  const int pid = start({}, {"T.DBF", name}, ends_of_pipe[1]);
  close(ends_of_pipe[1]);
  // The pipe full with the start of the line: the run has begun to say it.
  ASSERT_TRUE(wait_until([&] {
    int queued = 0;
    return ioctl(ends_of_pipe[0], FIONREAD, &queued) == 0 && queued >= room;
  })) << "the run never said that it waits";
  kill(pid, SIGTERM);
  ASSERT_TRUE(ends_in_time(pid)) << "the waiting run did not hear SIGTERM";
  int signal = 0;
  EXPECT_EQ(wait_for(pid, &signal), -1);
  EXPECT_EQ(signal, SIGTERM);
  EXPECT_EQ(read_file(path("out.prg")), "* kept\n");
  close(ends_of_pipe[0]);
}

// With no queued signal allowed (RLIMIT_SIGPENDING 0), a waiting run still
// says that it waits.
TEST_F(OutputFaults, NoRoomForQueuedSignalsStillSaysThatItWaits) {
  add_customer("T.DBF");
  const std::string fragment = fragment_of("T.DBF");
  write_file(path("out.prg"), "");
  ASSERT_NO_FATAL_FAILURE(hold_lock("out.prg"));
  const int pid = start({"prlimit", "--sigpending=0"}, {"T.DBF", "out.prg"});
  EXPECT_TRUE(wait_until([&] { return read_file(path("errors")) == waiting_line("out.prg"); }))
      << read_file(path("errors"));
  release();
  EXPECT_EQ(wait_for(pid), 0);
  EXPECT_EQ(read_file(path("out.prg")), fragment);
}

// Ctrl+Z just as the holder lets go: the run stops holding nothing, and,
// continued, writes its fragment.
TEST_F(OutputFaults, CtrlZAsTheLockIsHandedOverStopsARunHoldingNothing) {
  add_customer("T.DBF");
  const std::string fragment = fragment_of("T.DBF");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    write_file(path("out.prg"), "");
    ASSERT_NO_FATAL_FAILURE(hold_lock("out.prg"));
    const int pid = start({}, {"T.DBF", "out.prg"});
    ASSERT_TRUE(wait_until([&] { return has_open(pid, path("out.prg")); }));
    release();
    kill(pid, SIGTSTP);
    ASSERT_TRUE(wait_until([&] { return stopped(pid) || has_exited(pid); }));
    EXPECT_TRUE(has_exited(pid) || lock_is_free("out.prg")) << "a stopped run holds the lock";
    const std::string left = read_file(path("out.prg"));
    EXPECT_TRUE(left.empty() || left == fragment);
    // Once: a sanitized build's leak check at the exit stops the process
    // itself, and a stream of SIGCONT would keep it from doing so.
    kill(pid, SIGCONT);
    EXPECT_EQ(wait_for(pid), 0);
    EXPECT_EQ(read_file(path("out.prg")), fragment);
  }
}

// The input seen through bindfs, which gives it another identity, and the
// same Harbour table as the output: refused by its bytes.
TEST_F(OutputFaults, AHarbourTableSeenThroughBindfsIsRefusedAsOutput) {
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

// An output on a FUSE mount whose daemon is stopped: SIGTERM ends the run
// while its look at the name waits, and nothing is created.
TEST_F(OutputFaults, ASignalEndsARunWaitingOnAStalledFileSystem) {
  add_customer("T.DBF");
  const std::string script =
      "command -v bindfs >/dev/null || exit 77\n"
      "mount -t fusectl none /sys/fs/fuse/connections 2>/dev/null\n"
      "mkdir real mnt && bindfs -f real mnt & daemon=$!\n"
      "i=0; until mountpoint -q mnt; do i=$((i+1)); [ $i -lt 1000 ] || exit 77; sleep 0.01; done\n"
      "waiting() { cat /sys/fs/fuse/connections/*/waiting 2>/dev/null | grep -qv '^0$'; }\n"
      "kill -STOP $daemon\n"
      "\"$@\" T.DBF mnt/out.prg > screen 2> errors & run=$!\n"
      // The run's request is queued for the stopped daemon.
      "i=0; until waiting; do i=$((i+1)); [ $i -lt 1000 ] || break; sleep 0.01; done\n"
      "kill -TERM $run\n"
      "i=0; while kill -0 $run 2>/dev/null && [ $i -lt 1000 ]; do i=$((i+1)); sleep 0.01; done\n"
      "kill -0 $run 2>/dev/null && echo deaf > heard || echo ended > heard\n"
      "kill -CONT $daemon; wait $run; echo $? > status\n"
      "ls real > listed; fusermount -u mnt; wait $daemon\n";
  const int status = in_mount_namespace(script, dir_, DABFORGE_BINARY);
  if (status == 77) GTEST_SKIP() << "no bindfs, FUSE or private mount namespace here";
  EXPECT_EQ(read_file(path("heard")), "ended\n");
  EXPECT_EQ(read_file(path("status")), "143\n");
  EXPECT_EQ(read_file(path("listed")), "");
}

// The first read of an existing output's start fails: nothing is written,
// and the run says it cannot use the output.
TEST_F(OutputFaults, AnOutputWhoseStartCannotBeReadIsNotWritten) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace";
  add_customer("T.DBF");
  write_file(path("probe.prg"), "* kept\n");
  const int start_read = call_number("pread64", {"T.DBF", "probe.prg"}, ", 1, 0)");
  ASSERT_GT(start_read, 0);
  write_file(path("out.prg"), "* kept\n");
  const RunResult r = run_wrapped(
      under_strace({"-o", "/dev/null", "-e", "inject=pread64:error=EIO:when=" + std::to_string(start_read)}),
      {"T.DBF", "out.prg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, failure("\nUnable to truncate out.prg!\n"));
  EXPECT_EQ(read_file(path("out.prg")), "* kept\n");
}

// A program that ignores the lock copies a table over the output the run
// has just created, before its write: the table is refused, not appended to.
TEST_F(OutputFaults, ATableCopiedOverACreatedOutputIsRefused) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace";
  add_customer("T.DBF");
  add_customer("OTHER.DBF", 0x83);
  const std::string table = read_file(path("OTHER.DBF"));
  const std::string log = path("trace.log");
  const int tracer = start(under_strace({"-o", log, "-e", "inject=flock:signal=SIGSTOP:when=1"}), {"T.DBF", "out.prg"});
  ASSERT_TRUE(wait_until([&] { return read_file(log).find("--- stopped by SIGSTOP ---") != std::string::npos; }));
  ASSERT_TRUE(file_exists(path("out.prg")));
  // As cp does it: the same file, cut and written.
  write_file(path("out.prg"), table);
  const int tool = child_of(tracer);
  ASSERT_GT(tool, 0);
  EXPECT_TRUE(wait_until([&] { return kill(tool, SIGCONT) != 0 || has_exited(tracer); }));
  EXPECT_EQ(wait_for(tracer), 1);
  EXPECT_EQ(read_file(path("screen")), failure("\nAre you out of your mind?\n"));
  EXPECT_TRUE(read_file(path("out.prg")) == table);
}

// Signals another program may send whose default ends the run, beyond the
// usual ones: the two the C library keeps for itself, ABRT, SYS and TRAP.
// Sent at the lock of a created output they leave no file; inside the write,
// the whole fragment.
TEST_F(OutputFaults, EverySignalThatEndsTheRunIsHeld) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace";
  add_customer("T.DBF");
  const std::string fragment = fragment_of("T.DBF");
  struct Place {
    const char* call;
    bool written;
  };
  for (const Place place : {Place{"flock", false}, Place{"write:when=1", true}}) {
    for (const int signal : {32, 33, SIGABRT, SIGSYS, SIGTRAP}) {
      SCOPED_TRACE(std::string(place.call) + ", signal " + std::to_string(signal));
      unlink(path("out.prg").c_str());
      std::vector<std::string> wrapper = {"prlimit", "--core=0"};
      for (const std::string& word : under_strace(
               {"-o", "/dev/null", "-e", "inject=" + std::string(place.call) + ":signal=" + std::to_string(signal)}))
        wrapper.push_back(word);
      const int pid = start(wrapper, {"T.DBF", "out.prg"});
      // strace ends as its tracee did, or, for a signal it cannot raise
      // itself (32, 33), with the status a shell would give.
      int ended_by = 0;
      const int status = wait_for(pid, &ended_by);
      EXPECT_TRUE(ended_by == signal || status == 128 + signal) << status << ", " << ended_by;
      EXPECT_EQ(read_file(path("screen")), "");
      if (place.written) {
        EXPECT_EQ(read_file(path("out.prg")), fragment);
      } else {
        EXPECT_FALSE(file_exists(path("out.prg")));
      }
    }
  }
}

// A terminal as the output shows the fragment as the screen shows a name:
// a C1 control of a field name as '?'. A file gets the bytes as they are.
TEST_F(OutputFaults, AFragmentToATerminalShowsControlsAsQuestionMarks) {
  TableLayout layout;
  layout.fields = {{"N\xc2\x9b" "X", 'C', 10, 0}, {"AMOUNT", 'N', 8, 2}};
  add_table("T.DBF", make_table(layout));
  const std::string fragment = fragment_of("T.DBF");
  ASSERT_NE(fragment.find("\xc2\x9b"), std::string::npos);
  std::string expected = fragment;
  for (std::size_t at; (at = expected.find("\xc2\x9b")) != std::string::npos;) expected.replace(at, 2, "?");
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct termios raw;
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  ASSERT_EQ(symlink(ttyname(slave), path("tty.prg").c_str()), 0);
  const int pid = start({}, {"T.DBF", "tty.prg"});
  fcntl(master, F_SETFL, O_NONBLOCK);
  std::string got;
  EXPECT_TRUE(wait_until([&] {
    char chunk[4096];
    const ssize_t n = read(master, chunk, sizeof chunk);
    if (n > 0) got.append(chunk, static_cast<std::size_t>(n));
    return got.size() >= expected.size() && has_exited(pid);
  }));
  EXPECT_EQ(wait_for(pid), 0);
  EXPECT_EQ(got, expected);
  close(master);
  close(slave);
}

}  // namespace
