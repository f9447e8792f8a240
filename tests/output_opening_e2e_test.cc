// Opening the output, through the built dabforge: created or appended to,
// never replaced; the runs on one output take turns under its lock, and a lock
// had at once says nothing; the opening starts again when the path came to
// name another file, and never spins; the standard descriptors, closed, never
// receive the screen; an output that cannot be created or opened gets its
// message.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "harness/expected.h"
#include "harness/folders.h"
#include "harness/output_fs.h"
#include "harness/proc.h"
#include "harness/strace.h"

namespace {

class PosixOpening : public PosixTableFolderTest {};

class Opening : public TableFolderTest {};

// A lock that comes at once says nothing on standard error.
TEST_F(PosixOpening, ALockHadAtOnceSaysNothing) {
  add_customer("T.DBF");
  const std::string fragment = fragment_of("T.DBF");
  const std::string before = "procedure main\n";
  write_file(path("Out.PRG"), before);
  const int pid = start({}, {"T.DBF", "Out.PRG"});
  EXPECT_EQ(wait_for(pid), 0);
  EXPECT_EQ(read_file(path("errors")), "");
  EXPECT_EQ(read_file(path("Out.PRG")), before + fragment);
}

// An output reached through a name of a file that has none left
// (/proc/self/fd of a removed file, /dev/fd, a memfd) is written to once; an
// fstat that keeps failing ends the run with the opening's message.
TEST_F(PosixOpening, AnOpeningNeverSpins) {
  add_customer("T.DBF");
  const std::string fragment = fragment_of("T.DBF");
  for (const char* through : {"/proc/self/fd/", "/dev/fd/"}) {
    SCOPED_TRACE(through);
    // The shell keeps the removed file open as descriptor 7 for the run.
    const std::string script = std::string(": > gone; exec 7>>gone; rm gone; \"$@\" ") + through +
                               "7 >/dev/null; echo $? > status; cat " + through + "7 > left";
    std::vector<std::string> command = {"timeout", "20", "/bin/sh", "-c", script, "sh"};
    const std::vector<std::string> tool = tool_command(DABFORGE_BINARY, {"T.DBF"});
    command.insert(command.end(), tool.begin(), tool.end());
    run_command(command, dir_);
    EXPECT_EQ(read_file(path("status")), "0\n");
    EXPECT_EQ(read_file(path("left")), fragment);
  }
  {
    SCOPED_TRACE("a memfd");
    const int memory = memfd_create("dabforge-output", 0);
    ASSERT_GE(memory, 0);
    const int pid = start({"timeout", "20"}, {"T.DBF", "/proc/self/fd/" + std::to_string(memory)});
    EXPECT_EQ(wait_for(pid), 0);
    std::string left(fragment.size() + 1, '\0');
    EXPECT_EQ(pread(memory, &left[0], left.size(), 0), static_cast<ssize_t>(fragment.size()));
    left.resize(fragment.size());
    EXPECT_TRUE(left == fragment);
    close(memory);
  }
  if (!strace_can_trace()) GTEST_SKIP() << "the failing fstat needs strace";
  // Every stat from the one after the lock of an existing output on fails.
  write_file(path("probe.prg"), "");
  const int after_lock = call_number("flock,fstat,newfstatat,statx", {"T.DBF", "probe.prg"}, "flock(") + 1;
  unlink(path("probe.prg").c_str());
  ASSERT_GT(after_lock, 1);
  const std::string injection = "fstat,newfstatat,statx:error=EIO:when=" + std::to_string(after_lock - 1) + "+";
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "appending, fstat failing" : "creating, fstat failing");
    unlink(path("out.prg").c_str());
    if (existing) write_file(path("out.prg"), "* kept\n");
    std::vector<std::string> wrapper = {"timeout", "20"};
    for (const std::string& word :
         under_strace({"-o", "/dev/null", "-e", "trace=flock,fstat,newfstatat,statx", "-e", "inject=" + injection}))
      wrapper.push_back(word);
    const int pid = start(wrapper, {"T.DBF", "out.prg"});
    const int status = wait_for(pid);
    if (existing) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(read_file(path("screen")), failure("\nUnable to truncate out.prg!\n"));
      EXPECT_EQ(read_file(path("out.prg")), "* kept\n");
    } else if (status == 0) {
      // A new output measures nothing: written whole, or not at all.
      EXPECT_EQ(read_file(path("out.prg")), fragment);
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(read_file(path("screen")), failure("\nUnable to create out.prg!\n"));
      EXPECT_FALSE(file_exists(path("out.prg")));
    }
    EXPECT_EQ(private_names_left(), std::vector<std::string>());
  }
}

// The waiting line is said once, however long the wait. The run's ticks
// of waiting are made to come at once (each wait for a signal between two
// tries of the lock made to time out straight away, by strace), so that
// many seconds' worth of them pass within the test's first moments.
TEST_F(PosixOpening, TheWaitingLineIsSaidOnceHoweverLongTheWait) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace";
  add_customer("T.DBF");
  const std::string fragment = fragment_of("T.DBF");
  write_file(path("out.prg"), "");
  ASSERT_NO_FATAL_FAILURE(hold_lock("out.prg"));
  constexpr int kTicks = 400;  // eight seconds of 20 ms ticks
  const std::string log = path("trace.log");
  const int tracer = start(strace_logging(log, {"rt_sigtimedwait:error=EAGAIN:when=1.." + std::to_string(kTicks)}),
                           {"T.DBF", "out.prg"});
  const auto injected = [&] {
    const std::string traced = read_file(log);
    int count = 0;
    for (std::size_t at = traced.find("(INJECTED)"); at != std::string::npos; at = traced.find("(INJECTED)", at + 1))
      ++count;
    return count;
  };
  const bool passed = wait_until([&] { return injected() >= kTicks; });
  const std::string errors = read_file(path("errors"));
  release();
  EXPECT_TRUE(passed) << "the run's ticks never came: " << injected();
  EXPECT_EQ(errors, waiting_line("out.prg"));
  EXPECT_EQ(wait_for(tracer), 0);
  EXPECT_EQ(read_file(path("out.prg")), fragment);
}

// The waiting line is written without blocking, but standard error is
// shared with whoever started the run: once the run is over, its file
// status flags are as they were, with no O_NONBLOCK left for the shell.
TEST_F(PosixOpening, AWaitingRunLeavesItsStandardErrorAsItFoundIt) {
  add_customer("T.DBF");
  const std::string fragment = fragment_of("T.DBF");
  write_file(path("out.prg"), "");
  ASSERT_NO_FATAL_FAILURE(hold_lock("out.prg"));
  const int errors = open(path("errors").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(errors, 0);
  const int flags_before = fcntl(errors, F_GETFL);
  const int pid = start_with_errors_to(errors, {}, {"T.DBF", "out.prg"});
  const bool said = wait_until([&] { return read_file(path("errors")) == waiting_line("out.prg"); });
  release();
  EXPECT_TRUE(said) << read_file(path("errors"));
  EXPECT_EQ(wait_for(pid), 0);
  EXPECT_EQ(read_file(path("out.prg")), fragment);
  EXPECT_EQ(fcntl(errors, F_GETFL), flags_before) << "O_NONBLOCK left on the shared standard error";
  close(errors);
}

// Standard error's open file description is shared with whoever started the
// run (a shell, `make 2>&1 | less`): the run never changes its flags, not
// even for the moment it writes the waiting line. The run is stopped inside
// that write, and the test looks at the flags through its own end.
TEST_F(PosixOpening, TheWaitingLineChangesNoFlagOfTheSharedStandardError) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace";
  add_customer("T.DBF");
  const std::string fragment = fragment_of("T.DBF");
  write_file(path("out.prg"), "");
  ASSERT_NO_FATAL_FAILURE(hold_lock("out.prg"));
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const int flags_before = fcntl(ends[1], F_GETFL);
  const std::string log = path("trace.log");
  const int tracer = start_with_errors_to(ends[1], strace_logging(log, {"write:signal=SIGSTOP:when=1"}), {"T.DBF", "out.prg"});
  const bool stopped_in_it = wait_until([&] { return stopped_by_sigstop(log); });
  const int flags_meanwhile = fcntl(ends[1], F_GETFL);
  release();
  EXPECT_TRUE(stopped_in_it) << "the run never wrote its waiting line";
  EXPECT_EQ(flags_meanwhile, flags_before) << "a flag of the shared standard error changed";
  ASSERT_TRUE(continue_until_ended(tracer));
  EXPECT_EQ(wait_for(tracer), 0);
  close(ends[1]);
  std::string said(256, '\0');
  const ssize_t got = read(ends[0], &said[0], said.size());
  said.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  EXPECT_EQ(said, waiting_line("out.prg"));
  EXPECT_EQ(read_file(path("out.prg")), fragment);
  close(ends[0]);
}

// About a second: the run tries the lock at every tick of its wait, and the
// waiting line comes only after many tries, not after the first few.
TEST_F(PosixOpening, TheWaitingLineComesOnlyAfterManyTriesOfTheLock) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace";
  add_customer("T.DBF");
  write_file(path("out.prg"), "");
  ASSERT_NO_FATAL_FAILURE(hold_lock("out.prg"));
  const std::string log = path("trace.log");
  const int tracer = start(under_strace({"-o", log, "-e", "trace=flock,write"}), {"T.DBF", "out.prg"});
  const bool said = wait_until([&] { return read_file(path("errors")) == waiting_line("out.prg"); });
  release();
  EXPECT_TRUE(said) << read_file(path("errors"));
  EXPECT_EQ(wait_for(tracer), 0);
  const std::string traced = read_file(log);
  const std::size_t line = traced.find("write(2, \"dabforge: waiting");
  ASSERT_NE(line, std::string::npos) << traced;
  int tries = 0;
  for (std::size_t at = traced.find("flock(", 0); at < line; at = traced.find("flock(", at + 1)) ++tries;
  // At 20 ms a tick, a second is 50 of them.
  EXPECT_GE(tries, 40) << "the waiting line came after " << tries << " tries of the lock";
}

// A run whose append-open finds the file gone (a failing creator removed
// it between the run's look at the name and its open) creates it and exits
// 0; the opening that starts again holds the signals as the first did, so a
// SIGTERM inside the write still ends the run once the fragment is whole.
TEST_F(PosixOpening, AFileGoneBetweenTheLookAndTheOpenIsCreated) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace";
  add_customer("T.DBF");
  const std::string fragment = fragment_of("T.DBF");
  const int look = call_number("newfstatat", {"T.DBF", "probe.prg"}, "\"probe.prg\"");
  unlink(path("probe.prg").c_str());
  ASSERT_GT(look, 0);
  for (const int signal : {0, SIGTERM}) {
    SCOPED_TRACE(signal == 0 ? "no signal" : "SIGTERM inside the write");
    write_file(path("out.prg"), "");
    // Stopped right after the look has found the file, before its open.
    const std::string log = path("trace.log");
    unlink(log.c_str());
    std::vector<std::string> injections = {"newfstatat:signal=SIGSTOP:when=" + std::to_string(look)};
    if (signal != 0) injections.push_back("write:signal=" + std::to_string(signal) + ":when=1");
    const int tracer = start(strace_logging(log, injections), {"T.DBF", "out.prg"});
    ASSERT_TRUE(wait_until([&] { return stopped_by_sigstop(log); })) << "the run never came to its look";
    const std::string traced = read_file(log);
    const std::size_t look_line = traced.rfind("newfstatat(AT_FDCWD, \"out.prg\"");
    ASSERT_NE(look_line, std::string::npos) << traced;
    EXPECT_NE(traced.find("= 0", look_line), std::string::npos) << traced;
    ASSERT_EQ(unlink(path("out.prg").c_str()), 0);
    ASSERT_TRUE(continue_until_ended(tracer));
    int ended_by = 0;
    EXPECT_EQ(wait_for(tracer, &ended_by), signal == 0 ? 0 : -1);
    EXPECT_EQ(ended_by, signal);
    EXPECT_EQ(read_file(path("out.prg")), fragment);
    if (signal == 0) {
      EXPECT_NE(read_file(path("screen")).find("\nOutput written to out.prg\n"), std::string::npos);
    } else {
      EXPECT_EQ(read_file(path("screen")), "");
    }
  }
}

// With a standard descriptor closed, the table or the output would take its
// number and receive the screen.
TEST_F(Opening, ClosedStandardDescriptorsNeverReceiveTheScreen) {
  add_customer_the_table_check_lets_through("x.dbf");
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

// With descriptors 1 and 2 closed, or 0 and 2, the output would take number
// 2 and receive the waiting line: each run waits for a lock the test holds
// until strace has seen its line written, and each output then holds the
// fragment alone.
TEST_F(PosixOpening, ClosedStandardDescriptorsNeverReceiveTheWaitingLine) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace and the Linux tool";
  add_customer("t.dbf");
  const std::string fragment = fragment_of("t.dbf");
  struct Case {
    const char* closing;
    const char* output;
    LockHolder lock;
    int tracer;
  };
  Case cases[] = {{">&- 2>&-", "out1.prg", {}, -1}, {"<&- 2>&-", "out2.prg", {}, -1}};
  for (Case& c : cases) {
    write_file(path(c.output), "");
    ASSERT_TRUE(c.lock.hold(path(c.output)));
    // The run's ticks of waiting made to come at once (strace times out its
    // waits between two tries of the lock straight away): the line is due
    // within moments, not after a second.
    std::vector<std::string> wrapper = under_strace({"-o", path(c.output) + ".log", "-e", "trace=write,rt_sigtimedwait",
                                                     "-e", "inject=rt_sigtimedwait:error=EAGAIN:when=1..100"});
    wrapper.insert(wrapper.end(), {"/bin/sh", "-c", std::string("exec \"$@\" ") + c.closing, "sh"});
    c.tracer = start(wrapper, {"t.dbf", c.output}, 0, std::string(c.output) + ".screen");
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.closing);
    const std::string log = path(c.output) + ".log";
    const bool said = wait_until([&] { return read_file(log).find("\"dabforge: waiting for") != std::string::npos; });
    c.lock.release();
    EXPECT_TRUE(said) << "the run never wrote its waiting line:\n" << read_file(log);
    EXPECT_EQ(wait_for(c.tracer), 0);
    EXPECT_EQ(read_file(path(c.output)), fragment);
  }
}

TEST_F(Opening, FortyRunsAppendingToOneFileLeaveFortyWholeFragments) {
  // The runs take turns under the output's lock. Under wine that is all that
  // keeps them apart: it writes an append at the end offset it has just read,
  // so unlocked runs there overwrite each other.
  constexpr std::size_t kRuns = 40;
  std::vector<std::string> fragments;
  std::vector<std::vector<std::string>> commands;
  std::vector<std::string> screens;
  for (std::size_t i = 0; i < kRuns; ++i) {
    // Different tables, so every fragment can be told apart; large ones, so
    // pieces of two runs would interleave if a fragment took several writes.
    const std::string table = "T" + std::to_string(i) + ".DBF";
    add_fields(table, 300 + static_cast<int>(i));
    fragments.push_back(fragment_of(table));
    commands.push_back(tool_command(DABFORGE_BINARY, {table, "shared.prg"}));
    screens.push_back(path("screen" + std::to_string(i)));
  }
  const std::vector<int> statuses = run_all_at_once(commands, screens, dir_);
  ASSERT_EQ(statuses.size(), kRuns);
  int created = 0;
  for (std::size_t i = 0; i < kRuns; ++i) {
    EXPECT_EQ(statuses[i], 0) << "run " << i;
    const std::string screen = read_file(screens[i]);
    if (screen.find("Output written to shared.prg\n") != std::string::npos) {
      ++created;
    } else {
      EXPECT_NE(screen.find("Output appended to shared.prg\n"), std::string::npos) << screen;
    }
  }
  // Exclusive creation: exactly one run made the file, the rest appended.
  EXPECT_EQ(created, 1);

  const std::string shared = read_file(path("shared.prg"));
  std::vector<bool> found(kRuns, false);
  std::size_t at = 0;
  while (at < shared.size()) {
    std::size_t which = kRuns;  // none yet
    for (std::size_t i = 0; i < kRuns && which == kRuns; ++i)
      if (!found[i] && shared.compare(at, fragments[i].size(), fragments[i]) == 0) which = i;
    ASSERT_LT(which, kRuns) << "no whole fragment starts at byte " << at;
    found[which] = true;
    at += fragments[which].size();
  }
  for (std::size_t i = 0; i < kRuns; ++i) EXPECT_TRUE(found[i]) << "fragment of run " << i << " missing";
}

// The names a folder holds, in order, one a line.
std::string names_in(const std::string& dir) {
  std::vector<std::string> names;
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) return "";
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(folder);
  std::sort(names.begin(), names.end());
  std::string lines;
  for (const std::string& name : names) lines += name + "\n";
  return lines;
}

// Where a new output is first made under a name of the run's own beside it,
// runs one after another in one folder each leave their output whole under
// its name, and nothing else.
TEST_F(Opening, NewOutputsMadeOneAfterAnotherLeaveOnlyThemselves) {
  add_customer("t.dbf");
  const std::string fragment = fragment_of("t.dbf");
  constexpr int kRuns = 40;
  std::vector<std::string> expected = {"t.dbf"};
  for (int i = 0; i < kRuns; ++i) {
    const std::string output = "out" + std::to_string(i) + ".prg";
    const RunResult r = run({"t.dbf", output});
    ASSERT_EQ(r.status, 0) << output << "\n" << r.output;
    EXPECT_NE(r.output.find("\nOutput written to " + output + "\n"), std::string::npos) << r.output;
    EXPECT_EQ(read_file(path(output)), fragment) << output;
    expected.push_back(output);
  }
  std::sort(expected.begin(), expected.end());
  std::string expected_lines;
  for (const std::string& name : expected) expected_lines += name + "\n";
  EXPECT_EQ(names_in(dir_), expected_lines);
}

TEST_F(Opening, OutputThatCannotBeCreatedOrOpened) {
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

TEST_F(Opening, LinksThatLeadNowhereGetAMessage) {
  add_customer("T.DBF");
  ASSERT_EQ(symlink("target.prg", path("dangling.prg").c_str()), 0);
  ASSERT_EQ(symlink("self.prg", path("self.prg").c_str()), 0);
  ASSERT_EQ(symlink("loopb", path("loopa").c_str()), 0);
  ASSERT_EQ(symlink("loopa", path("loopb").c_str()), 0);
  write_file(path("real.prg"), "kept\n");
  ASSERT_EQ(symlink("real.prg", path("Link.PRG").c_str()), 0);
  struct Case {
    std::string output;
    std::string message;  // "" when the run succeeds
  };
  const Case cases[] = {
      // Its target could be created, but a dangling link counts as existing:
      // nothing is created where it points.
      {"dangling.prg", "\nUnable to truncate dangling.prg!\n"},
      {"self.prg", "\nUnable to truncate self.prg!\n"},
      // A loop in a folder of the path: the file cannot be created.
      {"loopa/Out.PRG", "\nUnable to create loopa/out.prg!\n"},
      // A link to a file is that file, appended to.
      {"Link.PRG", ""},
  };
  for (const Case& c : cases) {
    const RunResult r = run({"T.DBF", c.output});
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << c.output;
    } else {
      EXPECT_EQ(r.output, failure(c.message)) << c.output;
      EXPECT_EQ(r.status, 1) << c.output;
    }
  }
  EXPECT_FALSE(file_exists(path("target.prg")));
  const std::string appended = read_file(path("real.prg"));
  EXPECT_EQ(appended.rfind("kept\n/* FILENAME: T.DBF */\n", 0), 0u);
  struct stat st;
  ASSERT_EQ(lstat(path("Link.PRG").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(Opening, AnExistingOutputIsAppendedToEvenWhenEmpty) {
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

TEST_F(Opening, ACreatedFileHasTheModeTheUmaskLeaves) {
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

TEST_F(Opening, PermissionsThatForbidTheRun) {
  const std::string why_not = as_unprivileged_user();
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  const auto run_as_user = [&](const std::vector<std::string>& args) { return run_unprivileged(args); };
  add_customer("T.DBF");
  ASSERT_EQ(chmod(path("T.DBF").c_str(), 0644), 0);
  add_customer("Secret.DBF");
  ASSERT_EQ(chmod(path("Secret.DBF").c_str(), 0200), 0);
  write_file(path("ReadOnly.PRG"), "kept\n");
  ASSERT_EQ(chmod(path("ReadOnly.PRG").c_str(), 0444), 0);
  ASSERT_EQ(mkdir(path("Locked").c_str(), 0555), 0);
  ASSERT_EQ(chmod(path("Locked").c_str(), 0555), 0);
  ASSERT_EQ(mkdir(path("Open").c_str(), 0777), 0);
  ASSERT_EQ(chmod(path("Open").c_str(), 0777), 0);

  // The same user can run where the bits allow it, so each failure below is
  // the bit it meets.
  RunResult r = run_as_user({"T.DBF", "Open/Out.PRG"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("Output written to open/out.prg\n"), std::string::npos) << r.output;
  r = run_as_user({"Secret.DBF", "out.prg"});
  EXPECT_EQ(r.output, failure("\nUnable to open secret.dbf!\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(file_exists(path("out.prg")));
  r = run_as_user({"T.DBF", "ReadOnly.PRG"});
  EXPECT_EQ(r.output, failure("\nUnable to truncate readonly.prg!\n"));
  EXPECT_EQ(r.status, 1);
  r = run_as_user({"T.DBF", "Locked/Out.PRG"});
  EXPECT_EQ(r.output, failure("\nUnable to create locked/out.prg!\n"));
  EXPECT_EQ(r.status, 1);

  // Readable again, so the unchanged-input check and the clean-up can work.
  chmod(path("Secret.DBF").c_str(), 0644);
  chmod(path("Locked").c_str(), 0755);
  EXPECT_EQ(read_file(path("ReadOnly.PRG")), "kept\n");
  EXPECT_FALSE(file_exists(path("Locked/Out.PRG")));
}

// The output renamed away and a new file made at its name while the run
// waits: the fragment goes into the file the name has now.
TEST_F(PosixOpening, AnOutputReplacedWhileTheRunWaitsIsOpenedAgain) {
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

// Something keeps replacing the output while the run waits for its lock:
// each time the lock comes, the name leads to another file. After 8 such
// openings the run gives up with a message of its own, and writes nothing
// into any of them.
TEST_F(PosixOpening, AnOutputThatKeepsChangingGetsAMessageOfItsOwn) {
  add_customer("T.DBF");
  constexpr int kFiles = 9;
  LockHolder holders[kFiles];
  for (int i = 0; i < kFiles; ++i) {
    write_file(path("f" + std::to_string(i)), "f" + std::to_string(i) + "\n");
    ASSERT_TRUE(holders[i].hold(path("f" + std::to_string(i))));
  }
  ASSERT_EQ(rename(path("f0").c_str(), path("out.prg").c_str()), 0);
  const int pid = start({}, {"T.DBF", "out.prg"});
  for (int i = 0; i + 1 < kFiles; ++i) {
    SCOPED_TRACE("opening " + std::to_string(i + 1));
    // The run has the file now at the name open, and waits for its lock.
    ASSERT_TRUE(wait_until([&] { return has_open(pid, path("out.prg")); }));
    ASSERT_EQ(rename(path("f" + std::to_string(i + 1)).c_str(), path("out.prg").c_str()), 0);
    holders[i].release();
  }
  EXPECT_TRUE(ends_in_time(pid));
  EXPECT_EQ(wait_for(pid), 1);
  EXPECT_EQ(read_file(path("screen")), failure("\nUnable to open out.prg: it keeps changing!\n"));
  EXPECT_EQ(read_file(path("out.prg")), "f8\n");
}

// Standard output a file, standard error a terminal: the waiting line shows
// the name's controls as '?', as the terminal's own rule has it.
TEST_F(PosixOpening, TheWaitingLineFollowsTheTerminalItGoesTo) {
  add_customer("T.DBF");
  const std::string name = "a\x1b]0;x\x07" "b\xc2\x9b" "c.prg";
  write_file(path(name), "");
  int master = -1, slave = -1;
  ASSERT_TRUE(open_raw_terminal(&master, &slave));
  ASSERT_NO_FATAL_FAILURE(hold_lock(name));
  const int pid = start_with_errors_to(slave, {}, {"T.DBF", name});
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

// With no queued signal allowed (RLIMIT_SIGPENDING 0), a waiting run still
// says that it waits.
TEST_F(PosixOpening, NoRoomForQueuedSignalsStillSaysThatItWaits) {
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

}  // namespace

namespace {

class InterruptedCalls : public PosixTableFolderTest {};

// A call that a signal interrupts before it did anything comes back with
// EINTR (on a network or FUSE file system): the run makes it again and ends
// as if nothing had happened; a close that comes back so has closed.
TEST_F(InterruptedCalls, AreMadeAgainAndTheRunEndsAsIfNothingHappened) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace";
  add_customer("CUSTOMER.DBF");
  const std::string fragment = fragment_of("CUSTOMER.DBF");
  // The reads are found by what they read, since a dynamically linked build
  // (the sanitized one) has its loader's reads before them.
  write_file(path("probe.prg"), "* kept\n");
  const int head_read = call_number("pread64", {"CUSTOMER.DBF", "probe.prg"}, ", 32800, 0)");
  const int start_read = call_number("pread64", {"CUSTOMER.DBF", "probe.prg"}, ", 32, 0)");
  ASSERT_GT(head_read, 0);
  ASSERT_GT(start_read, 0);
  // And the closes from the first after the table's opening: the loader's
  // before it are none of the run's business.
  const int table_open_among_both = call_number("openat,close", {"CUSTOMER.DBF", "probe.prg"}, "CUSTOMER.DBF");
  const int table_open = call_number("openat", {"CUSTOMER.DBF", "probe.prg"}, "CUSTOMER.DBF");
  ASSERT_GT(table_open, 0);
  const std::string every_close =
      "close:error=EINTR:when=" + std::to_string(table_open_among_both - table_open + 1) + "+";
  struct Case {
    const char* what;
    std::string injection;
    std::string before;  // "" to have the run create the output
  };
  const Case cases[] = {
      {"the read of the table's head", "pread64:error=EINTR:when=" + std::to_string(head_read), "* kept\n"},
      {"the read of the output's start", "pread64:error=EINTR:when=" + std::to_string(start_read), "* kept\n"},
      {"every close, of a new output", every_close, ""},
      {"every close, of an existing output", every_close, "* kept\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(path("out.prg").c_str());
    if (!c.before.empty()) write_file(path("out.prg"), c.before);
    const RunResult r = run_wrapped(strace_injecting(c.injection), {"CUSTOMER.DBF", "out.prg"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, std::string(kCustomerSummary) + (c.before.empty() ? "Output written to" : "Output appended to") +
                            " out.prg\n" + kClosing);
    EXPECT_EQ(read_file(path("out.prg")), c.before + fragment);
  }
  // The cut of a failed append, interrupted, is made again: the file is
  // as it was, and only the write is said to have failed.
  add_fields("L.DBF", 60);
  const std::string before = "* kept\n";
  write_file(path("out.prg"), before);
  const RunResult cut = run_wrapped(strace_injecting("ftruncate:error=EINTR:when=1"), {"L.DBF", "out.prg"},
                                    static_cast<long>(before.size()) + 1000);
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.output, failure("\nUnable to write out.prg!\n"));
  EXPECT_EQ(read_file(path("out.prg")), before);
}

// On a file system without unnamed files the new output is made under a
// private name, which is then given the output's name in one step that never
// replaces: a file put at the name meanwhile is appended to, whole, and the
// private name is gone.
TEST_F(PosixOpening, APrivatelyNamedOutputNeverReplacesAFileThatTookItsNameMeanwhile) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace";
  add_customer("CUSTOMER.DBF");
  const std::string fragment = fragment_of("CUSTOMER.DBF");
  OutputFs fs(path("fuse"), "plain");
  if (!fs.why_not().empty()) GTEST_SKIP() << fs.why_not();
  // Stopped once the fragment is in the new file, before the file is named.
  const std::string log = path("trace.log");
  const int tracer = start(strace_logging(log, {"write:signal=SIGSTOP:when=1"}), {"CUSTOMER.DBF", "fuse/out.prg"});
  ASSERT_TRUE(wait_until([&] { return stopped_by_sigstop(log); })) << "the run never came to its write";
  EXPECT_FALSE(file_exists(path("fuse/out.prg")));
  EXPECT_EQ(private_names_left("fuse").size(), 1u) << "the new output is not under a private name";
  const std::string theirs = "* theirs\n";
  write_file(path("fuse/out.prg"), theirs);
  ASSERT_TRUE(continue_until_ended(tracer));
  EXPECT_EQ(wait_for(tracer), 0);
  EXPECT_EQ(read_file(path("screen")),
            std::string(kCustomerSummary) + "Output appended to fuse/out.prg\n" + kClosing);
  EXPECT_EQ(read_file(path("fuse/out.prg")), theirs + fragment);
  EXPECT_EQ(private_names_left("fuse"), std::vector<std::string>());
}

// Standard error a pipe nobody reads, full with the start of the waiting
// line: the run goes on trying the lock, never waiting for room, and takes
// the lock once it is free.
TEST_F(PosixOpening, AFullStandardErrorNeverHoldsUpTheWait) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace";
  add_customer("CUSTOMER.DBF");
  const std::string fragment = fragment_of("CUSTOMER.DBF");
  FullErrorPipe errors;
  ASSERT_TRUE(open_full_error_pipe(&errors));
  write_file(path("out.prg"), "* kept\n");
  ASSERT_NO_FATAL_FAILURE(hold_lock("out.prg"));
  const std::string log = path("trace.log");
  const int tracer = start_with_errors_to(errors.write_end, under_strace({"-o", log, "-e", "trace=flock,write"}),
                                          {"CUSTOMER.DBF", errors.name});
  close(errors.write_end);
  EXPECT_TRUE(wait_until([&] { return error_pipe_is_full(errors); })) << "the run never said that it waits";
  // Two tries of the lock after the line began: a run that waits for room
  // makes one at most, then sleeps in its write of the rest.
  const bool kept_trying = wait_until([&] {
    const std::string traced = read_file(log);
    const std::size_t said = traced.find("write(2, \"dabforge: waiting");
    int tries = 0;
    if (said != std::string::npos)
      for (std::size_t at = traced.find("flock(", said); at != std::string::npos; at = traced.find("flock(", at + 1))
        ++tries;
    return tries >= 2;
  });
  EXPECT_TRUE(kept_trying) << "the run stopped trying the lock while standard error was full";
  // Without a reader the write of the rest fails, so even such a run ends.
  if (!kept_trying) close(errors.read_end);
  release();
  EXPECT_EQ(wait_for(tracer), 0);
  EXPECT_EQ(read_file(path("out.prg")), "* kept\n" + fragment);
  if (kept_trying) close(errors.read_end);
}

// The private name is made only where nothing stands: on a network file
// system another client's file may appear there between the look and the
// create, and the run then takes another name, never the other's file.
TEST_F(PosixOpening, APrivateNameTakenByAnotherIsNeverOpened) {
  add_customer("CUSTOMER.DBF");
  const std::string fragment = fragment_of("CUSTOMER.DBF");
  OutputFs fs(path("fuse"), "racing-create");
  if (!fs.why_not().empty()) GTEST_SKIP() << fs.why_not();
  const RunResult r = run({"CUSTOMER.DBF", "fuse/out.prg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, std::string(kCustomerSummary) + "Output written to fuse/out.prg\n" + kClosing);
  EXPECT_EQ(read_file(path("fuse/out.prg")), fragment);
  const std::vector<std::string> left = private_names_left("fuse");
  ASSERT_EQ(left.size(), 1u) << "the other's file is gone";
  EXPECT_EQ(read_file(path("fuse/" + left[0])), "theirs\n");
}

}  // namespace
