// The output as a run holds it, through the built dabforge: closed standard
// descriptors, runs failing together on one output, a rollback that cannot
// be done, and signals. Whatever happens around a run, its output holds what
// it held before, then one whole fragment for each run that succeeded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "table_folder.h"

namespace {

bool strace_can_run() { return !tool_runs_under_wine() && strace_can_trace(); }

// strace with its log thrown away and one injection.
std::vector<std::string> strace_injecting(const std::string& injection) {
  return under_strace({"-o", "/dev/null", "-e", "inject=" + injection});
}

class HeldOutput : public TableFolderTest {
 protected:
  void TearDown() override {
    if (!disk_.empty()) unmount(disk_);
    TableFolderTest::TearDown();
  }

  // The fragment one run writes for table on its own, as the reference.
  std::string fragment_of(const std::string& table) {
    const std::string reference = "reference-" + table + ".prg";
    EXPECT_EQ(run({table, reference}).status, 0) << table;
    return read_file(path(reference));
  }

  void add_fields(const std::string& name, int count) {
    TableSpec layout;
    layout.fields = numbered_fields(count);
    add_table(name, make_table(layout));
  }

  // A tmpfs of size bytes in the folder; false where it cannot be mounted.
  bool mount_small_disk(const std::string& name, const std::string& size) {
    if (!mount_tmpfs(path(name), size)) return false;
    disk_ = path(name);
    return true;
  }

  int start(const std::vector<std::string>& wrapper, const std::vector<std::string>& args,
            const std::string& screen, long file_size_limit = 0) {
    return start_wrapped(wrapper, DABFORGE_BINARY, args, dir_, path(screen), file_size_limit);
  }

  std::string disk_;
};

// Which openat of a run opens its output (1 for the first), counted in a
// probe run of the same build, whose loader may open files of its own.
int openat_of_output(const std::string& dir, const std::vector<std::string>& table) {
  const std::string log = dir + "/openat.log";
  std::vector<std::string> args = table;
  args.push_back("probe.prg");
  run_wrapped(under_strace({"-o", log, "-e", "trace=openat"}), DABFORGE_BINARY, args, dir);
  unlink((dir + "/probe.prg").c_str());
  std::istringstream lines(read_file(log));
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("openat(", 0) != 0) continue;
    ++count;
    if (line.find("\"probe.prg\"") != std::string::npos) return count;
  }
  return -1;
}

// Holds the lock on the file at path as another run would, until release().
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    held_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~LockHolder() { release(); }
  bool held() const { return held_; }
  void release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    held_ = false;
  }

 private:
  int fd_;
  bool held_;
};

// With a standard descriptor closed, the table or the output would take its
// number and receive the screen.
TEST_F(HeldOutput, ClosedStandardDescriptorsNeverReceiveTheScreen) {
  add_customer("x.dbf");
  add_customer("t.dbf");
  const std::string fragment = fragment_of("t.dbf");
  struct Case {
    const char* what;
    const char* closing;  // the shell redirections that close descriptors
    std::vector<std::string> args;
    const char* before;  // what out.prg holds before the run; nullptr for no file
    long file_size_limit;
    int status;
  };
  const Case cases[] = {
      {"the input by another spelling", "<&- >&-", {"x.dbf", "./x.dbf"}, nullptr, 0, 1},
      {"a write over the file-size limit", "<&- >&-", {"t.dbf", "out.prg"}, "", 600, 1},
      {"standard input closed", "<&-", {"t.dbf", "out.prg"}, nullptr, 0, 0},
      {"standard output closed", ">&-", {"t.dbf", "out.prg"}, nullptr, 0, 0},
      {"standard error closed", "2>&-", {"t.dbf", "out.prg"}, nullptr, 0, 0},
      {"all three closed", "<&- >&- 2>&-", {"t.dbf", "out.prg"}, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Wine cannot run a program whose standard input and output are both
    // closed: its first write to standard output stops wine with "Protocol
    // error" and status 0, whatever the program. The Windows suite starts
    // runs with no standard handles at all instead.
    if (tool_runs_under_wine() && std::string(c.closing).find("<&- >&-") != std::string::npos) continue;
    unlink(path("out.prg").c_str());
    if (c.before != nullptr) write_file(path("out.prg"), c.before);
    const std::vector<std::string> closing = {"/bin/sh", "-c", std::string("exec \"$@\" ") + c.closing, "sh"};
    const RunResult r = run_wrapped(closing, c.args, c.file_size_limit);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(read_file(path("out.prg")), fragment);
    } else if (c.before != nullptr) {
      EXPECT_EQ(read_file(path("out.prg")), c.before);
    } else {
      EXPECT_FALSE(file_exists(path("out.prg")));
    }
  }
  // x.dbf is compared with its bytes when the test ends.
}

// Run A is caught in the middle of its write (strace stops it after its
// first write, with the output locked) while run B waits for the lock on the
// same output; one of them runs out of room. Where the output already
// exists, the test holds its lock first and sees A wait for it. The file must
// end as it was, plus one whole fragment for each run that exited 0.
TEST_F(HeldOutput, RunsFailingTogetherOnOneOutputKeepEverySuccess) {
  if (!strace_can_run()) GTEST_SKIP() << "needs strace and the Linux tool";
  add_fields("BIG.DBF", 400);
  add_customer("SMALL.DBF");
  const std::string big = fragment_of("BIG.DBF");
  const std::string small = fragment_of("SMALL.DBF");
  ASSERT_GT(big.size(), 40000u);
  // The disk holds the small fragment and some, never the big one.
  const bool full_disk = mount_small_disk("disk", "32k");
  const std::string hand_written = "procedure main\n";
  struct Case {
    const char* what;
    const char* held_table;   // run A, caught inside its write
    const char* other_table;  // run B
    bool existing;            // the output already holds hand_written
    std::string expected;     // what the output holds afterwards
  };
  const Case cases[] = {
      {"A creates and fails, B then creates", "BIG.DBF", "SMALL.DBF", false, small},
      {"A appends and fails, B appends", "BIG.DBF", "SMALL.DBF", true, hand_written + small},
      {"A creates, B appends and fails", "SMALL.DBF", "BIG.DBF", false, small},
      {"A appends, B appends and fails", "SMALL.DBF", "BIG.DBF", true, hand_written + small},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // On the small disk where it can be mounted; elsewhere the file-size
    // limit of each run stops the big fragment.
    const std::string output = full_disk ? "disk/out.prg" : "out.prg";
    const long limit = full_disk ? 0 : 20000;
    unlink(path(output).c_str());
    if (c.existing) write_file(path(output), hand_written);
    LockHolder test_lock(path(output));
    ASSERT_EQ(test_lock.held(), c.existing);
    const int a = start(strace_injecting("write:signal=SIGSTOP:when=1"), {c.held_table, output}, "a.screen", limit);
    int tool_a = -1;
    ASSERT_TRUE(wait_until([&] { return (tool_a = child_of(a)) > 0; }));
    if (c.existing) {
      EXPECT_TRUE(wait_until([&] { return has_open(tool_a, path(output)); })) << "A did not wait for the lock";
      EXPECT_EQ(read_file(path(output)), hand_written);
      test_lock.release();
    }
    // Once its first write is in, A stops, with the output locked.
    const std::size_t size_before = c.existing ? hand_written.size() : 0;
    ASSERT_TRUE(wait_until([&] { return read_file(path(output)).size() > size_before; })) << "A never wrote";
    const int b = start({}, {c.other_table, output}, "b.screen", limit);
    EXPECT_TRUE(wait_until([&] { return has_open(b, path(output)); })) << "B did not wait for the lock";
    EXPECT_FALSE(has_exited(a)) << "A was not caught inside its write";
    // A SIGCONT that comes before the stop is lost: sent until A ends.
    EXPECT_TRUE(wait_until([&] { return kill(tool_a, SIGCONT) != 0 || has_exited(a); }));
    const int a_status = wait_for(a);
    const int b_status = wait_for(b);
    EXPECT_EQ(a_status, std::string(c.held_table) == "BIG.DBF" ? 1 : 0);
    EXPECT_EQ(b_status, std::string(c.other_table) == "BIG.DBF" ? 1 : 0);
    EXPECT_EQ(read_file(path(output)), c.expected);
  }
}

// The cut-back or the removal itself fails: the screen says so.
TEST_F(HeldOutput, ARestoreThatFailsIsSaid) {
  if (!strace_can_run()) GTEST_SKIP() << "needs strace and the Linux tool";
  add_fields("T.DBF", 60);
  struct Case {
    const char* what;
    const char* injection;
    std::string before;  // "" to have the run create the output
  };
  const Case cases[] = {
      {"an appended file that cannot be cut back", "ftruncate:error=EIO", "* kept\n"},
      {"a created file that cannot be removed", "unlink,unlinkat:error=EPERM", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(path("Out.PRG").c_str());
    if (!c.before.empty()) write_file(path("Out.PRG"), c.before);
    // The limit stops the write partway, so there is something to undo.
    const RunResult r = run_wrapped(strace_injecting(c.injection), {"T.DBF", "Out.PRG"},
                                    static_cast<long>(c.before.size()) + 1000);
    EXPECT_EQ(r.output, failure("\nUnable to write out.prg!\nUnable to restore out.prg!\n"));
    EXPECT_EQ(r.status, 1);
    // A created file that cannot be removed is cut to nothing instead.
    const std::string left = read_file(path("Out.PRG"));
    EXPECT_EQ(left.size(), c.before.empty() ? 0 : c.before.size() + 1000);
    EXPECT_EQ(left.compare(0, c.before.size(), c.before), 0);
  }
}

// A signal sent at a chosen system call: it is held back while the output is
// open, so the run leaves either the whole fragment or the output untouched.
TEST_F(HeldOutput, ASignalLeavesTheWholeFragmentOrNothing) {
  if (!strace_can_run()) GTEST_SKIP() << "needs strace and the Linux tool";
  add_fields("T.DBF", 200);
  const std::string fragment = fragment_of("T.DBF");
  const std::string before = "procedure main\n";
  const int output_open = openat_of_output(dir_, {"T.DBF"});
  ASSERT_GT(output_open, 0);
  const std::string at_output_open = "openat:signal=SIGTERM:when=" + std::to_string(output_open);
  struct Case {
    std::string injection;
    int signal;
    bool existing;  // the output already holds before
    long file_size_limit;
    bool written;  // the whole fragment is in it afterwards
  };
  const Case cases[] = {
      // Inside the write of the fragment.
      {"write:signal=SIGTERM:when=1", SIGTERM, false, 0, true},
      {"write:signal=SIGTERM:when=1", SIGTERM, true, 0, true},
      {"write:signal=SIGINT:when=1", SIGINT, false, 0, true},
      {"write:signal=SIGHUP:when=1", SIGHUP, true, 0, true},
      {"write:signal=SIGQUIT:when=1", SIGQUIT, false, 0, true},
      // Inside a write that the file-size limit stops partway: the rollback
      // is done before the signal ends the run.
      {"write:signal=SIGTERM:when=1", SIGTERM, false, 5000, false},
      {"write:signal=SIGINT:when=1", SIGINT, true, 5000, false},
      // At the opening of the output, before the first byte: nothing is
      // written, and a file the run created is removed.
      {at_output_open, SIGTERM, false, 0, false},
      {"flock:signal=SIGINT", SIGINT, true, 0, false},
      // Before the output is opened: it is never touched.
      {"pread64:signal=SIGTERM:when=1", SIGTERM, false, 0, false},
      {"pread64:signal=SIGINT:when=1", SIGINT, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.injection + (c.existing ? ", appending" : ", creating"));
    unlink(path("out.prg").c_str());
    if (c.existing) write_file(path("out.prg"), before);
    // No core file from SIGQUIT in the folder.
    std::vector<std::string> wrapper = {"prlimit", "--core=0"};
    for (const std::string& word : strace_injecting(c.injection)) wrapper.push_back(word);
    const int pid = start(wrapper, {"T.DBF", "out.prg"}, "screen", c.file_size_limit);
    int signal = 0;
    EXPECT_EQ(wait_for(pid, &signal), -1);
    EXPECT_EQ(signal, c.signal);
    EXPECT_EQ(read_file(path("screen")), "");
    const std::string expected = (c.existing ? before : "") + (c.written ? fragment : "");
    if (c.existing || c.written) {
      EXPECT_EQ(read_file(path("out.prg")), expected);
    } else {
      EXPECT_FALSE(file_exists(path("out.prg")));
    }
  }
}

// A FIFO with no reader waits in its open, as for any program; the wait can
// still be interrupted.
TEST_F(HeldOutput, AnOpenThatWaitsCanBeInterrupted) {
  if (tool_runs_under_wine()) GTEST_SKIP() << "a FIFO is a POSIX file";
  add_customer("T.DBF");
  ASSERT_EQ(mkfifo(path("pipe.prg").c_str(), 0644), 0);
  const int pid = start({}, {"T.DBF", "pipe.prg"}, "screen");
  // The open of a FIFO waits for a reader, with the signals free.
  const bool waits_in_open = wait_until([&] { return sleeps_in_syscall(pid, SYS_openat); });
  if (!waits_in_open) kill(pid, SIGKILL);
  ASSERT_TRUE(waits_in_open) << "the run never waited in its open";
  kill(pid, SIGINT);
  if (!wait_until([&] { return has_exited(pid); })) {
    kill(pid, SIGKILL);
    wait_for(pid);
    FAIL() << "the run waiting in its open ignored SIGINT";
  }
  int signal = 0;
  EXPECT_EQ(wait_for(pid, &signal), -1);
  EXPECT_EQ(signal, SIGINT);
}

}  // namespace
