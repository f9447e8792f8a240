// A failed write and its rollback, through the built dabforge: a run that
// fails shows the failure and leaves the output exactly as it was (a file it
// created removed); the rollback takes off this run's bytes and nothing else,
// keeps every other run's success, and says "Unable to restore" when it
// cannot be done.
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

class PosixRollback : public PosixTableFolderTest {};

class Rollback : public TableFolderTest {};

// Faults while the fragment is stored. A run that fails shows the failure and
// leaves the output exactly as it was; one that ends at the limit succeeds.
enum class Fault { kFileSizeLimit, kFailingClose, kFullDevice };

// What stands at the output's name before the run.
enum class Earlier { kNothing, kEmptyFile, kHandWritten };

std::string earlier_text(Earlier earlier) {
  return earlier == Earlier::kHandWritten ? "procedure main\n" + std::string(3000, ';') + "\n" : "";
}

// How many bytes of the fragment a file-size limit leaves room for.
long half(long fragment) { return fragment / 2; }
long all_but_one(long fragment) { return fragment - 1; }
long all(long fragment) { return fragment; }
long none(long) { return 0; }

struct StoreCase {
  const char* what;
  Fault fault;
  Earlier earlier;
  long (*room)(long fragment);  // for kFileSizeLimit: the limit is what the output held and this
  int status;
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.what; }

const StoreCase kStoreCases[] = {
    // A file-size limit: the write stops short, or cannot put in a byte.
    {"created_cut_in_the_middle", Fault::kFileSizeLimit, Earlier::kNothing, half, 1},
    {"created_one_byte_short", Fault::kFileSizeLimit, Earlier::kNothing, all_but_one, 1},
    {"created_with_exactly_room", Fault::kFileSizeLimit, Earlier::kNothing, all, 0},
    {"appended_cut_in_the_middle", Fault::kFileSizeLimit, Earlier::kHandWritten, half, 1},
    {"appended_one_byte_short", Fault::kFileSizeLimit, Earlier::kHandWritten, all_but_one, 1},
    {"appended_already_at_the_limit", Fault::kFileSizeLimit, Earlier::kHandWritten, none, 1},
    {"appended_with_exactly_room", Fault::kFileSizeLimit, Earlier::kHandWritten, all, 0},
    // An empty file is cut back to empty, not removed.
    {"empty_file_one_byte_short", Fault::kFileSizeLimit, Earlier::kEmptyFile, all_but_one, 1},
    // Every byte written, and then the output's close fails.
    {"created_close_fails", Fault::kFailingClose, Earlier::kNothing, nullptr, 1},
    {"appended_close_fails", Fault::kFailingClose, Earlier::kHandWritten, nullptr, 1},
    // A device that takes no byte, reached through a link in the folder.
    {"full_device_behind_a_link", Fault::kFullDevice, Earlier::kNothing, nullptr, 1},
};

bool is_full_device(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

class OutputFaults : public Rollback, public ::testing::WithParamInterface<StoreCase> {
 protected:
  // Runs the tool on T.DBF with the close of the descriptor its fragment
  // was written through failing with EIO. strace matches it by the file the
  // descriptor names (-y): the output, or the new file that has no name yet
  // (shown as deleted) or a private one, so that closes of other
  // descriptors (the table, a sanitizer's) do not count.
  RunResult run_with_failing_close(const std::string& output) {
    const std::string probe = path("probe.log");
    const bool existing = file_exists(path(output));
    if (existing) write_file(path("probe.prg"), read_file(path(output)));
    run_wrapped(under_strace({"-y", "-o", probe, "-e", "trace=close"}), {"T.DBF", "probe.prg"});
    unlink(path("probe.prg").c_str());
    int number = 0, close_of_output = -1;
    std::istringstream lines(read_file(probe));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("close(", 0) != 0) continue;
      ++number;
      const bool of_output = existing ? line.find("probe.prg>") != std::string::npos
                                      : line.find("(deleted)") != std::string::npos ||
                                            line.find(".dabforge-") != std::string::npos;
      if (of_output && close_of_output < 0) close_of_output = number;
    }
    EXPECT_GT(close_of_output, 0) << read_file(probe);
    const std::string log = path("strace.log");
    const RunResult r = run_wrapped(
        under_strace({"-o", log, "-e", "trace=close", "-e", "inject=close:error=EIO:when=" + std::to_string(close_of_output)}),
        {"T.DBF", output});
    const std::string traced = read_file(log);
    EXPECT_NE(traced.find("(INJECTED)"), std::string::npos) << "no close of " << output << " failed:\n" << traced;
    return r;
  }
};

TEST_P(OutputFaults, LeaveTheOutputAsItWasOrWholeAtTheLimit) {
  const StoreCase& c = GetParam();
  if (c.fault == Fault::kFailingClose) {
    if (tool_runs_under_wine()) GTEST_SKIP() << "under wine the output is closed by wine's server, which strace does not trace";
    if (!strace_can_trace()) GTEST_SKIP() << "strace is missing or may not trace here";
  }
  add_fields("T.DBF", 60);
  const std::string fragment = fragment_of("T.DBF");
  ASSERT_GT(fragment.size(), 1000u);

  if (c.fault == Fault::kFullDevice) {
    ASSERT_TRUE(is_full_device("/dev/full")) << "no /dev/full device on this machine";
    ASSERT_EQ(mkdir(path("Dev").c_str(), 0755), 0);
    ASSERT_EQ(symlink("/dev/full", path("Dev/Full.PRG").c_str()), 0);
    const RunResult r = run({"T.DBF", "Dev/Full.PRG"});
    EXPECT_EQ(r.output, failure("\nUnable to write dev/full.prg!\n"));
    EXPECT_EQ(r.status, 1);
    char target[64] = {};
    EXPECT_EQ(readlink(path("Dev/Full.PRG").c_str(), target, sizeof target - 1), 9);
    EXPECT_STREQ(target, "/dev/full");
    EXPECT_TRUE(is_full_device("/dev/full"));
    return;
  }

  const std::string output = "Out.PRG";
  const bool appended = c.earlier != Earlier::kNothing;
  const std::string earlier = earlier_text(c.earlier);
  if (appended) write_file(path(output), earlier);
  const RunResult r =
      c.fault == Fault::kFailingClose
          ? run_with_failing_close(output)
          : run({"T.DBF", output}, static_cast<long>(earlier.size()) + c.room(static_cast<long>(fragment.size())));
  EXPECT_EQ(r.status, c.status);
  if (c.status != 0) {
    EXPECT_EQ(r.output, failure("\nUnable to write out.prg!\n"));
    EXPECT_EQ(file_exists(path(output)), appended);
    EXPECT_EQ(read_file(path(output)), earlier);
    EXPECT_EQ(private_names_left(), std::vector<std::string>());
  } else {
    const std::string shown = appended ? "Output appended to out.prg\n" : "Output written to out.prg\n";
    EXPECT_NE(r.output.find(shown), std::string::npos) << r.output;
    EXPECT_EQ(read_file(path(output)), earlier + fragment);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, OutputFaults, ::testing::ValuesIn(kStoreCases),
                         [](const ::testing::TestParamInfo<StoreCase>& param_info) { return param_info.param.what; });

// Run A is caught in the middle of its write (strace stops it after its
// first write, with the output locked) while run B waits for the lock on the
// same output; one of them runs out of room. Where the output already
// exists, the test holds its lock first and sees A wait for it. The file must
// end as it was, plus one whole fragment for each run that exited 0.
TEST_F(Rollback, RunsFailingTogetherOnOneOutputKeepEverySuccess) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace and the Linux tool";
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
      {"A creates, B creates too and fails", "SMALL.DBF", "BIG.DBF", false, small},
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
    // Stopped at its first write of the output. Where the test holds the
    // lock first, a run that waits long enough for it writes the waiting
    // line before, so there the write is picked by the output's path; a new
    // output has no name yet, and nothing makes its run wait.
    const std::string log = path("a.log");
    unlink(log.c_str());
    std::vector<std::string> trace = {"-o", log};
    if (c.existing) trace.insert(trace.end(), {"-P", real_path(dir_) + "/" + output, "-e", "trace=write"});
    trace.insert(trace.end(), {"-e", "inject=write:signal=SIGSTOP:when=1"});
    const int a = start(under_strace(trace), {c.held_table, output}, limit, "a.screen", "a.errors");
    int tool_a = -1;
    ASSERT_TRUE(wait_until([&] { return (tool_a = command_of(a)) > 0; })) << "strace never started A";
    if (c.existing) {
      EXPECT_TRUE(wait_until([&] { return has_open(tool_a, path(output)); })) << "A did not wait for the lock";
      EXPECT_EQ(read_file(path(output)), hand_written);
      test_lock.release();
    }
    // Once its first write is in, A stops: with the output locked, or with
    // its new output not yet named.
    ASSERT_TRUE(wait_until([&] { return stopped_by_sigstop(log) || has_exited(a); })) << "A never wrote";
    const int b = start({}, {c.other_table, output}, limit, "b.screen", "b.errors");
    if (c.existing) {
      EXPECT_TRUE(wait_until([&] { return has_open(b, path(output)); })) << "B did not wait for the lock";
    } else {
      // B finds no file and makes its own: the two new outputs never meet.
      EXPECT_TRUE(ends_in_time(b)) << "B waited for A's new output";
    }
    EXPECT_FALSE(has_exited(a)) << "A was not caught inside its write";
    // A SIGCONT that comes before the stop is lost: sent until A ends.
    ASSERT_TRUE(wait_until([&] { return kill(tool_a, SIGCONT) != 0 || has_exited(a); })) << "A never went on";
    ASSERT_TRUE(ends_in_time(a)) << "A never ended";
    ASSERT_TRUE(ends_in_time(b)) << "B never had the lock";
    const int a_status = wait_for(a);
    const int b_status = wait_for(b);
    // New outputs do not take turns: on the full disk, the bytes A has
    // written so far leave no room for B's, and both fail, leaving nothing.
    const bool b_starved = full_disk && !c.existing && std::string(c.held_table) == "BIG.DBF";
    EXPECT_EQ(a_status, std::string(c.held_table) == "BIG.DBF" ? 1 : 0);
    EXPECT_EQ(b_status, std::string(c.other_table) == "BIG.DBF" || b_starved ? 1 : 0);
    if (b_starved) {
      EXPECT_FALSE(file_exists(path(output)));
    } else {
      EXPECT_EQ(read_file(path(output)), c.expected);
    }
    EXPECT_EQ(private_names_left(full_disk ? "disk" : "."), std::vector<std::string>());
  }
}

// The cut-back itself fails: the screen says so. A new output has nothing
// to take back by name, so a removal that would fail is never needed.
TEST_F(Rollback, ARestoreThatFailsIsSaid) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace and the Linux tool";
  add_fields("T.DBF", 60);
  struct Case {
    const char* what;
    const char* injection;
    std::string before;  // "" to have the run create the output
    std::string message;
  };
  const Case cases[] = {
      {"an appended file that cannot be cut back", "ftruncate:error=EIO", "* kept\n",
       "\nUnable to write out.prg!\nUnable to restore out.prg!\n"},
      {"a new output where nothing can be removed", "unlink,unlinkat:error=EPERM", "", "\nUnable to write out.prg!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(path("Out.PRG").c_str());
    if (!c.before.empty()) write_file(path("Out.PRG"), c.before);
    // The limit stops the write partway, so there is something to undo.
    const RunResult r = run_wrapped(strace_injecting(c.injection), {"T.DBF", "Out.PRG"},
                                    static_cast<long>(c.before.size()) + 1000);
    EXPECT_EQ(r.output, failure(c.message));
    EXPECT_EQ(r.status, 1);
    if (c.before.empty()) {
      EXPECT_FALSE(file_exists(path("Out.PRG")));
      continue;
    }
    const std::string left = read_file(path("Out.PRG"));
    EXPECT_EQ(left.size(), c.before.size() + 1000);
    EXPECT_EQ(left.compare(0, c.before.size(), c.before), 0);
  }
}

// The rollback of a failed write takes off what this run wrote and nothing
// else: a file someone put at the output's name survives whole; a file
// someone shortened is left as they left it, with "Unable to restore"; and
// without a lock (a network mount without a lock manager), a fragment
// another run appended meanwhile stays.
TEST_F(PosixRollback, TheRollbackNeverTakesWhatThisRunDidNotWrite) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace";
  add_fields("T.DBF", 60);
  add_customer("SMALL.DBF");
  const std::string small = fragment_of("SMALL.DBF");
  const std::string before = "procedure main\n* kept\n";
  // The file-size limit stops the first write partway; the second fails
  // (with no room left, made sure of by strace), and the run is stopped
  // there while someone else changes the file.
  struct Case {
    const char* what;
    bool existing;
    std::function<void()> meanwhile;
    std::string left;
    std::string message;
  };
  const std::string output = path("out.prg");
  const Case cases[] = {
      // A new output has no name while it is written: the file renamed onto
      // the name meanwhile is never taken for it.
      {"someone renames a file onto the name", false,
       [&] {
         write_file(path("theirs.prg"), "theirs\n");
         ASSERT_EQ(rename(path("theirs.prg").c_str(), output.c_str()), 0);
       },
       "theirs\n", "\nUnable to write out.prg!\n"},
      {"someone shortens the file", true, [&] { ASSERT_EQ(truncate(output.c_str(), 5), 0); }, before.substr(0, 5),
       "\nUnable to write out.prg!\nUnable to restore out.prg!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(output.c_str());
    if (c.existing) write_file(output, before);
    const long limit = static_cast<long>(c.existing ? before.size() : 0) + 1000;
    // Stopped once its second write has failed, before the rollback.
    const std::string log = path("trace.log");
    unlink(log.c_str());
    const int tracer =
        start(limited(strace_logging(log, {"write:error=ENOSPC:signal=SIGSTOP:when=2"}), limit), {"T.DBF", "out.prg"});
    ASSERT_TRUE(wait_until([&] { return stopped_by_sigstop(log); })) << "the run never came to its failing write";
    ASSERT_EQ(file_length_of(output), c.existing ? limit : -1);
    c.meanwhile();
    ASSERT_TRUE(continue_until_ended(tracer));
    EXPECT_EQ(wait_for(tracer), 1);
    EXPECT_EQ(read_file(path("screen")), failure(c.message));
    EXPECT_EQ(read_file(output), c.left);
    EXPECT_EQ(private_names_left(), std::vector<std::string>());
  }
  {
    SCOPED_TRACE("no lock, and another run appends during the write");
    write_file(output, before);
    const long limit = static_cast<long>(before.size() + small.size()) + 1000;
    const std::string log = path("trace.log");
    unlink(log.c_str());
    // Stopped once its first write, stopped partway by the limit, is in.
    const int held =
        start(limited(strace_logging(log, {"flock:error=ENOLCK", "write:signal=SIGSTOP:when=1"}), limit), {"T.DBF", "out.prg"});
    ASSERT_TRUE(wait_until([&] { return stopped_by_sigstop(log); })) << "the run never came to its write";
    const std::string written = read_file(output).substr(before.size());
    ASSERT_EQ(written.size(), small.size() + 1000);
    const RunResult other = run({"SMALL.DBF", "out.prg"});
    EXPECT_EQ(other.status, 0);
    ASSERT_TRUE(continue_until_ended(held));
    EXPECT_EQ(wait_for(held), 1);
    // The file no longer ends with what the run wrote: it is left alone.
    EXPECT_EQ(read_file(path("screen")), failure("\nUnable to write out.prg!\nUnable to restore out.prg!\n"));
    EXPECT_EQ(read_file(output), before + written + small);
  }
}

// A new output in a folder that lets nothing be removed (chattr +a): a
// failed write leaves nothing, since the file never had its name.
TEST_F(PosixRollback, ANewOutputWhereNothingCanBeRemovedLeavesNothing) {
  add_fields("T.DBF", 60);
  const std::string script =
      "mkdir disk && mount -t tmpfs -o size=1m tmpfs disk && chattr +a disk || exit 77\n"
      "prlimit --fsize=1000 \"$@\" T.DBF disk/out.prg > screen; echo $? > status\n"
      "ls -A disk > listed\n";
  if (!why_scripts_cannot_mount().empty()) GTEST_SKIP() << why_scripts_cannot_mount();
  const int status = in_mount_namespace(script, dir_, DABFORGE_BINARY);
  if (status == 77) GTEST_SKIP() << "no private mount namespace, tmpfs or chattr +a here";
  EXPECT_EQ(read_file(path("status")), "1\n");
  EXPECT_EQ(read_file(path("screen")), failure("\nUnable to write disk/out.prg!\n"));
  EXPECT_EQ(read_file(path("listed")), "");
}

// The second descriptor that a failing close needs is had before the first
// byte: with none to be had (EMFILE), nothing is written and the run says
// so. A fragment that went in is never reported failed.
TEST_F(PosixRollback, WithoutASecondDescriptorNothingIsWritten) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace";
  add_customer("T.DBF");
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "appending" : "creating");
    unlink(path("out.prg").c_str());
    if (existing) write_file(path("out.prg"), "* kept\n");
    const std::string log = path("trace.log");
    const RunResult r = run_wrapped(
        under_strace({"-o", log, "-e", "trace=write,fcntl", "-e", "inject=fcntl:error=EMFILE"}), {"T.DBF", "out.prg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, failure("\nUnable to write out.prg!\n"));
    if (existing) {
      EXPECT_EQ(read_file(path("out.prg")), "* kept\n");
    } else {
      EXPECT_FALSE(file_exists(path("out.prg")));
    }
    // Only the screen is written: not one byte of the fragment.
    std::istringstream lines(read_file(log));
    for (std::string line; std::getline(lines, line);)
      EXPECT_TRUE(line.rfind("write(", 0) != 0 || line.rfind("write(1,", 0) == 0) << line;
    EXPECT_EQ(private_names_left(), std::vector<std::string>());
  }
}

// A failed write of more than 64 KiB is taken off whole: the rollback
// reads back everything this run wrote, however long, before it cuts.
TEST_F(Rollback, AFailedWriteOfMoreThan64KiBIsTakenOff) {
  add_fields("WIDE.DBF", 1024);
  const std::string fragment = fragment_of("WIDE.DBF");
  ASSERT_GT(fragment.size(), 100000u + 1);
  const std::string before = "procedure main\n";
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "appended" : "created");
    unlink(path("out.prg").c_str());
    if (existing) write_file(path("out.prg"), before);
    // The limit stops the write 100000 bytes in: two chunks and some.
    const RunResult r = run({"WIDE.DBF", "out.prg"}, static_cast<long>(existing ? before.size() : 0) + 100000);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, failure("\nUnable to write out.prg!\n"));
    EXPECT_EQ(file_exists(path("out.prg")), existing);
    EXPECT_EQ(read_file(path("out.prg")), existing ? before : "");
  }
}

// An output the run may write but not read (mode 0222, the run not root) is
// rolled back all the same: the lock vouches for the bytes it cannot read
// back.
TEST_F(Rollback, AWriteOnlyOutputIsRolledBack) {
  // Wine makes a file's access list of its permission bits alone: without a
  // read bit, nobody may read its attributes either, which every opening of
  // the output asks for (Windows grants that to anyone who may list the
  // folder), so no opening gets that far.
  if (tool_runs_under_wine()) GTEST_SKIP() << "wine refuses every opening of a file without read permission";
  const std::string why_not = as_unprivileged_user();
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  add_fields("T.DBF", 60);
  const std::string before = "* kept\n";
  write_file(path("out.prg"), before);
  ASSERT_EQ(chmod(path("out.prg").c_str(), 0222), 0);
  const RunResult r = run_unprivileged({"T.DBF", "out.prg"}, static_cast<long>(before.size()) + 1000);
  chmod(path("out.prg").c_str(), 0644);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, failure("\nUnable to write out.prg!\n"));
  EXPECT_EQ(read_file(path("out.prg")), before);
}

// A close that really fails (a file system that refuses the data at the
// close, and has closed the descriptor all the same): the run still has the
// file at hand to roll it back.
TEST_F(PosixRollback, ACloseThatFailsOnItsFileSystemIsRolledBack) {
  add_fields("T.DBF", 60);
  OutputFs fs(path("fuse"), "failing-close");
  if (!fs.why_not().empty()) GTEST_SKIP() << fs.why_not();
  const std::string before = "procedure main\n";
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "appended" : "created");
    unlink(path("fuse/out.prg").c_str());
    if (existing) write_file(path("fuse/out.prg"), before);
    const RunResult r = run({"T.DBF", "fuse/out.prg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, failure("\nUnable to write fuse/out.prg!\n"));
    EXPECT_EQ(file_exists(path("fuse/out.prg")), existing);
    EXPECT_EQ(read_file(path("fuse/out.prg")), existing ? before : "");
    // This file system has no unnamed files: the new output had a private
    // name, and it is gone too.
    EXPECT_EQ(private_names_left("fuse"), std::vector<std::string>());
  }
}

}  // namespace
