// An output that is no regular file, through the built dabforge: a FIFO or a
// terminal has nothing to roll back, so its write is not held; a slow reader
// gets every byte, Ctrl+C ends a write that a reader stalls, a reader that
// goes makes a failing write and not a death, and an open that waits for a
// reader can be interrupted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "harness/expected.h"
#include "harness/folders.h"
#include "harness/proc.h"
#include "harness/strace.h"

namespace {

class Devices : public PosixTableFolderTest {};

// A FIFO with no reader waits in its open, as for any program; the wait can
// still be interrupted.
TEST_F(Devices, AnOpenThatWaitsCanBeInterrupted) {
  if (tool_runs_under_wine()) GTEST_SKIP() << "a FIFO is a POSIX file";
  add_customer("T.DBF");
  ASSERT_EQ(mkfifo(path("pipe.prg").c_str(), 0644), 0);
  const int pid = start({}, {"T.DBF", "pipe.prg"});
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

// A FIFO or a terminal as the output, with a fragment larger than a pipe's
// buffer: a slow reader gets every byte, and the run exits 0.
TEST_F(Devices, ASlowReaderOfAFifoOrATerminalGetsEveryByte) {
  add_fields("WIDE.DBF", 1024);
  const std::string fragment = fragment_of("WIDE.DBF");
  ASSERT_GT(fragment.size(), 65536u * 2);
  struct Case {
    const char* what;
    bool terminal;
  };
  for (const Case c : {Case{"a FIFO", false}, Case{"a terminal", true}}) {
    SCOPED_TRACE(c.what);
    unlink(path("device.prg").c_str());
    int reader = -1;
    int slave = -1;  // kept open, so the terminal has no hang-up before the run opens it
    if (c.terminal) {
      ASSERT_EQ(openpty(&reader, &slave, nullptr, nullptr, nullptr), 0);
      struct termios raw;
      tcgetattr(slave, &raw);
      cfmakeraw(&raw);  // the bytes as written, no line ends changed
      tcsetattr(slave, TCSANOW, &raw);
      // Reached through a link in the folder.
      ASSERT_EQ(symlink(ttyname(slave), path("device.prg").c_str()), 0);
    } else {
      ASSERT_EQ(mkfifo(path("device.prg").c_str(), 0644), 0);
    }
    const int pid = start({}, {"WIDE.DBF", "device.prg"});
    if (!c.terminal) reader = open(path("device.prg").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string got;
    char chunk[4096];
    while (got.size() < fragment.size()) {
      // Slow: the writer finds the buffer full and waits before each read.
      ASSERT_TRUE(wait_until([&] { return sleeps_in_syscall(pid, SYS_write) || has_exited(pid); }));
      const ssize_t n = read(reader, chunk, sizeof chunk);
      if (n <= 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    ASSERT_TRUE(ends_in_time(pid)) << "the run's write never ended";
    EXPECT_EQ(wait_for(pid), 0);
    close(reader);
    if (slave >= 0) close(slave);
    EXPECT_EQ(got.size(), fragment.size());
    EXPECT_TRUE(got == fragment);
    EXPECT_EQ(read_file(path("errors")), "");
  }
}

// A FIFO whose reader stalls: Ctrl+C ends the stalled write. One whose
// reader goes: "Unable to write", status 1, no death by SIGPIPE.
TEST_F(Devices, AFifoWhoseReaderStallsOrGoes) {
  add_fields("WIDE.DBF", 1024);
  ASSERT_EQ(mkfifo(path("pipe.prg").c_str(), 0644), 0);
  {
    SCOPED_TRACE("the reader stalls");
    const int pid = start({}, {"WIDE.DBF", "pipe.prg"});
    const int reader = open(path("pipe.prg").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(wait_until([&] { return in_syscall(pid, SYS_write); }));
    kill(pid, SIGINT);
    ASSERT_TRUE(ends_in_time(pid)) << "Ctrl+C did not end the stalled write";
    int ended_by = 0;
    EXPECT_EQ(wait_for(pid, &ended_by), -1);
    EXPECT_EQ(ended_by, SIGINT);
    close(reader);
  }
  {
    SCOPED_TRACE("the reader goes");
    const int pid = start({}, {"WIDE.DBF", "pipe.prg"});
    const int reader = open(path("pipe.prg").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(wait_until([&] { return in_syscall(pid, SYS_write); }));
    close(reader);
    EXPECT_EQ(wait_for(pid), 1);
    EXPECT_EQ(read_file(path("screen")), failure("\nUnable to write pipe.prg!\n"));
  }
}

// A terminal as the output shows the fragment as the screen shows a name:
// a C1 control of a field name as '?'. A file gets the bytes as they are.
TEST_F(Devices, AFragmentToATerminalShowsControlsAsQuestionMarks) {
  TableLayout layout;
  layout.fields = {{"N\xc2\x9b" "X", 'C', 10, 0}, {"AMOUNT", 'N', 8, 2}};
  add_table("T.DBF", make_table(layout));
  const std::string fragment = fragment_of("T.DBF");
  ASSERT_NE(fragment.find("\xc2\x9b"), std::string::npos);
  std::string expected = fragment;
  for (std::size_t at; (at = expected.find("\xc2\x9b")) != std::string::npos;) expected.replace(at, 2, "?");
  int master = -1, slave = -1;
  ASSERT_TRUE(open_raw_terminal(&master, &slave));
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
