// Signals and the output, through the built dabforge: a run waiting for
// another program's lock hears every signal and says that it waits; a signal
// ends a run at once before its first byte and only after its last, so the
// output is left whole or as it was; a stop signal stops the run only once
// its output is done, and a run stopped while it waits holds nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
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
#include <tuple>
#include <vector>

#include "ascii_text.h"
#include "harness/expected.h"
#include "harness/folders.h"
#include "harness/output_fs.h"
#include "harness/proc.h"
#include "harness/strace.h"

namespace {

class Signals : public PosixTableFolderTest {};

// A run waiting for the lock says so on standard error once, after about a
// second, and leaves standard output as it is; any signal that ends a run
// ends it there, the output untouched. 0 stands for the holder letting go.
// The line is waited for with a few signals; those runs wait side by side,
// each on an output of its own, so that the second they take is taken once.
// The others are sent as soon as the run waits, the line said or not.
class WaitingRun : public Signals, public ::testing::WithParamInterface<std::vector<int>> {};

TEST_P(WaitingRun, SaysSoAndHearsTheSignal) {
  add_customer("T.DBF");
  const std::string fragment = fragment_of("T.DBF");
  const std::string before = "procedure main\n";
  write_file(path("Out.PRG"), before);
  const RunResult at_once = run({"T.DBF", "Out.PRG"});
  ASSERT_EQ(at_once.status, 0);
  const std::string summary = at_once.output;
  struct Waiting {
    int signal;
    std::string output, screen, errors;
    LockHolder lock;
    int pid = -1;
  };
  std::vector<Waiting> runs(GetParam().size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    Waiting& w = runs[i];
    w.signal = GetParam()[i];
    w.output = i == 0 ? "Out.PRG" : "Out" + std::to_string(i) + ".PRG";
    w.screen = "screen" + std::to_string(i);
    w.errors = "errors" + std::to_string(i);
    write_file(path(w.output), before);
    ASSERT_TRUE(w.lock.hold(path(w.output)));
    // No core file from SIGQUIT or SIGXCPU in the folder.
    w.pid = start({"prlimit", "--core=0"}, {"T.DBF", w.output}, 0, w.screen, w.errors);
  }
  for (Waiting& w : runs) {
    SCOPED_TRACE(w.signal == 0 ? std::string("the holder lets go") : strsignal(w.signal));
    const bool said = w.signal == 0 || w.signal == SIGINT || w.signal == SIGTERM || w.signal == SIGHUP;
    const std::string line = waiting_line(w.output);
    // With the test holding the lock, a run that has the output open waits for it.
    ASSERT_TRUE(wait_until([&] { return has_open(w.pid, path(w.output)); })) << "the run never opened its output";
    if (said) {
      ASSERT_TRUE(wait_until([&] { return read_file(path(w.errors)) == line; })) << read_file(path(w.errors));
      EXPECT_FALSE(has_exited(w.pid));
    }
    EXPECT_EQ(read_file(path(w.output)), before);
    if (w.signal == 0) {
      w.lock.release();
      EXPECT_EQ(wait_for(w.pid), 0);
      std::string shown = summary;
      shown.replace(shown.find("out.prg"), 7, lowered(w.output));
      EXPECT_EQ(read_file(path(w.screen)), shown);
      EXPECT_EQ(read_file(path(w.output)), before + fragment);
    } else {
      kill(w.pid, w.signal);
      ASSERT_TRUE(ends_in_time(w.pid)) << "the waiting run did not hear the signal";
      int ended_by = 0;
      EXPECT_EQ(wait_for(w.pid, &ended_by), -1);
      EXPECT_EQ(ended_by, w.signal);
      EXPECT_EQ(read_file(path(w.screen)), "");
      EXPECT_EQ(read_file(path(w.output)), before);
      w.lock.release();
    }
    const std::string errors = read_file(path(w.errors));
    if (said) {
      EXPECT_EQ(errors, line);
    } else {
      EXPECT_TRUE(errors.empty() || errors == line) << errors;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EverySignal, WaitingRun,
                         ::testing::Values(std::vector<int>{0, SIGINT, SIGTERM, SIGHUP}, std::vector<int>{SIGQUIT},
                                           std::vector<int>{SIGUSR1}, std::vector<int>{SIGUSR2},
                                           std::vector<int>{SIGALRM}, std::vector<int>{SIGVTALRM},
                                           std::vector<int>{SIGPROF}, std::vector<int>{SIGXCPU},
                                           std::vector<int>{SIGIO}, std::vector<int>{SIGPWR},
                                           std::vector<int>{SIGSTKFLT}, std::vector<int>{SIGRTMIN + 3},
                                           std::vector<int>{SIGRTMAX}),
                         [](const ::testing::TestParamInfo<std::vector<int>>& param_info) {
                           if (param_info.param.size() > 1) return std::string("HolderLetsGoAndTheLineIsSaid");
                           return "Signal" + std::to_string(param_info.param[0]);
                         });

// A signal the user had the run ignore (nohup ignores SIGHUP; a shell
// ignores SIGINT in a background job) is ignored while it waits too: the
// run goes on to append its fragment once the holder lets go. The signal is
// sent while the run waits, before the lock is let go, so a run that heard
// it would end before it could take the lock.
TEST_F(Signals, ASignalTheUserIgnoresIsIgnoredWhileWaiting) {
  add_customer("T.DBF");
  const std::string fragment = fragment_of("T.DBF");
  struct Case {
    const char* what;
    std::vector<std::string> wrapper;
    int signal;
  };
  const Case cases[] = {
      {"SIGHUP under nohup", {"nohup"}, SIGHUP},
      {"SIGINT ignored by the shell", {"/bin/sh", "-c", "trap '' INT; exec \"$@\"", "sh"}, SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path("out.prg"), "");
    ASSERT_NO_FATAL_FAILURE(hold_lock("out.prg"));
    const int pid = start(c.wrapper, {"T.DBF", "out.prg"});
    ASSERT_TRUE(wait_until([&] { return has_open(pid, path("out.prg")); })) << "the run never opened its output";
    kill(pid, c.signal);
    release();
    ASSERT_TRUE(ends_in_time(pid)) << "the run never ended";
    int ended_by = 0;
    EXPECT_EQ(wait_for(pid, &ended_by), 0) << "ended by signal " << ended_by;
    EXPECT_EQ(read_file(path("out.prg")), fragment);
  }
}

// A run that makes a new output and is ended before it names it (at its
// making, or inside its write) takes nothing back by name: a file another
// run created at the name meanwhile, with its fragment, or one someone
// renamed onto the name, stays whole, and nothing of the ended run is left.
TEST_F(Signals, ACreatorEndedMeanwhileLeavesWhatIsAtTheNameWhole) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace";
  add_customer("T.DBF");
  add_customer("OTHER.DBF");
  const std::string other = fragment_of("OTHER.DBF");
  const int make = openat_of_new_output("T.DBF");
  ASSERT_GT(make, 0);
  struct Case {
    const char* what;
    std::string stop_at;
    bool by_another_run;  // or renamed onto the name by the test
  };
  const Case cases[] = {
      {"at its making, another run creating", "openat:when=" + std::to_string(make), true},
      {"at its making, a file renamed onto the name", "openat:when=" + std::to_string(make), false},
      {"inside its write, another run creating", "write:when=1", true},
      {"inside its write, a file renamed onto the name", "write:when=1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(path("out.prg").c_str());
    const std::string log = path("trace.log");
    unlink(log.c_str());
    const int tracer = start(strace_logging(log, {c.stop_at + ":signal=SIGSTOP"}), {"T.DBF", "out.prg"});
    ASSERT_TRUE(wait_until([&] { return stopped_by_sigstop(log); })) << "the run never came to its new output";
    EXPECT_FALSE(file_exists(path("out.prg"))) << "a new output has its name before it is whole";
    std::string theirs = other;
    if (c.by_another_run) {
      const RunResult r = run({"OTHER.DBF", "out.prg"});
      EXPECT_EQ(r.status, 0);
    } else {
      theirs = "theirs\n";
      write_file(path("theirs.prg"), theirs);
      ASSERT_EQ(rename(path("theirs.prg").c_str(), path("out.prg").c_str()), 0);
    }
    const int tool = command_of(tracer);
    ASSERT_GT(tool, 0);
    kill(tool, SIGTERM);
    ASSERT_TRUE(continue_until_ended(tracer));
    int ended_by = 0;
    EXPECT_EQ(wait_for(tracer, &ended_by), -1);
    EXPECT_EQ(ended_by, SIGTERM);
    EXPECT_EQ(read_file(path("out.prg")), theirs);
    EXPECT_EQ(private_names_left(), std::vector<std::string>());
  }
}

// Where a system-call filter refuses the wait for a signal (ENOSYS, EPERM;
// strace plays the filter), a waiting run still says that it waits, and
// Ctrl+C or SIGTERM still ends it, with nothing written.
TEST_F(Signals, AWaitWhoseSignalCallIsRefusedStaysStoppable) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace";
  add_customer("T.DBF");
  for (const char* error : {"ENOSYS", "EPERM"}) {
    for (const int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(error) + ", " + strsignal(signal));
      write_file(path("out.prg"), "* kept\n");
      unlink(path("errors").c_str());
      ASSERT_NO_FATAL_FAILURE(hold_lock("out.prg"));
      const int tracer = start(strace_injecting(std::string("rt_sigtimedwait:error=") + error), {"T.DBF", "out.prg"});
      EXPECT_TRUE(wait_until([&] { return read_file(path("errors")) == waiting_line("out.prg"); }))
          << read_file(path("errors"));
      const int tool = command_of(tracer);
      ASSERT_GT(tool, 0);
      kill(tool, signal);
      const bool ended = ends_in_time(tracer);
      release();
      ASSERT_TRUE(ended) << "the waiting run did not hear the signal";
      int ended_by = 0;
      EXPECT_EQ(wait_for(tracer, &ended_by), -1);
      EXPECT_EQ(ended_by, signal);
      EXPECT_EQ(read_file(path("out.prg")), "* kept\n");
    }
  }
}

// timeout(1) ends a waiting run when its time is up (a fifth of a second
// here), with nothing written,
// and a script that retries on its status gets one fragment.
TEST_F(Signals, TimeoutEndsAWaitingRun) {
  add_customer("T.DBF");
  write_file(path("out.prg"), "");
  ASSERT_NO_FATAL_FAILURE(hold_lock("out.prg"));
  const int pid = start({"timeout", "0.2"}, {"T.DBF", "out.prg"});
  ASSERT_TRUE(ends_in_time(pid)) << "the run waited out the holder";
  EXPECT_EQ(wait_for(pid), 124);
  EXPECT_EQ(read_file(path("out.prg")), "");
}

// Ctrl+Z (or a background run's read or write of the terminal) while a run
// waits stops it holding nothing: another run goes on meanwhile, and the
// stopped one, continued, writes its own fragment after.
TEST_F(Signals, ARunStoppedWhileWaitingHoldsNothing) {
  add_customer("T.DBF");
  const std::string fragment = fragment_of("T.DBF");
  for (const int signal : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(signal));
    write_file(path("out.prg"), "");
    ASSERT_NO_FATAL_FAILURE(hold_lock("out.prg"));
    const int waiting = start({}, {"T.DBF", "out.prg"});
    ASSERT_TRUE(wait_until([&] { return has_open(waiting, path("out.prg")); }));
    kill(waiting, signal);
    ASSERT_TRUE(wait_until([&] { return stopped(waiting) || has_exited(waiting); }));
    ASSERT_TRUE(stopped(waiting)) << "the signal did not stop the waiting run";
    release();
    const int other = start({}, {"T.DBF", "out.prg"}, 0, "other.screen", "other.errors");
    ASSERT_TRUE(ends_in_time(other)) << "the stopped run kept the lock";
    EXPECT_EQ(wait_for(other), 0);
    EXPECT_EQ(read_file(path("out.prg")), fragment);
    kill(waiting, SIGCONT);
    EXPECT_EQ(wait_for(waiting), 0);
    EXPECT_EQ(read_file(path("out.prg")), fragment + fragment);
  }
}

// The places of a run where a signal is sent, as strace's syscall[:when=N]
// (the output's openat is found in a probe run), and what the output holds
// after a signal there that ends the run.
enum class Left { kUntouched, kWhole };
struct Place {
  const char* what;
  const char* call;  // "openat" stands for the output's own openat
  long file_size_limit;
  Left left;
};
const Place kPlaces[] = {
    {"BeforeTheOutputIsOpened", "pread64:when=1", 0, Left::kUntouched},
    {"AtTheOutputsOpening", "openat", 0, Left::kUntouched},
    {"AtItsLock", "flock", 0, Left::kUntouched},
    // A whole write to a regular file is done before the signal acts; a
    // signal that lands inside a write is in the tests of a write held
    // partway, below.
    {"InsideTheWrite", "write:when=1", 0, Left::kWhole},
    {"InsideAWriteStoppedPartway", "write:when=1", 5000, Left::kUntouched},
};

class AtPlace : public Signals {
 protected:
  // The place's injection point, with the output's openat numbered: the one
  // that makes a new output, or opens the existing one.
  std::string call_of(const Place& place, bool existing) {
    if (std::string(place.call) != "openat") return place.call;
    const int output_open = existing ? openat_of_existing_output("T.DBF") : openat_of_new_output("T.DBF");
    EXPECT_GT(output_open, 0);
    return "openat:when=" + std::to_string(output_open);
  }
};

// A place, and whether the output is appended to (or created): one test
// each, so that they run side by side.
class SignalAtPlace : public AtPlace, public ::testing::WithParamInterface<std::tuple<Place, bool>> {};

// Each signal the run holds, at each place of a run: before the output is
// opened it ends the run with the output untouched; at its opening and its
// lock, with nothing written (a new output never named); inside the write,
// after the whole fragment; inside a write that the file-size limit stops
// partway, after the rollback. (The held-output suite's eleven signal
// cases were each one of these, and are merged here.)
TEST_P(SignalAtPlace, EveryHeldSignalLeavesTheOutputWholeOrAsItWas) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace";
  const Place& place = std::get<0>(GetParam());
  const bool existing = std::get<1>(GetParam());
  add_fields("T.DBF", 200);
  const std::string fragment = fragment_of("T.DBF");
  const std::string before = "procedure main\n";
  const std::string call = call_of(place, existing);
  // The real-time signals from first to last, and SIGSTKFLT, which no
  // program sends but ends a run all the same.
  const int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,      SIGALRM,  SIGVTALRM,
                        SIGPROF, SIGXCPU, SIGIO, SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX};
  for (const int signal : ending) {
    SCOPED_TRACE(strsignal(signal));
    unlink(path("out.prg").c_str());
    if (existing) write_file(path("out.prg"), before);
    std::vector<std::string> wrapper = {"prlimit", "--core=0"};
    for (const std::string& word : strace_injecting(call + ":signal=" + std::to_string(signal)))
      wrapper.push_back(word);
    const int pid = start(wrapper, {"T.DBF", "out.prg"}, place.file_size_limit);
    int ended_by = 0;
    EXPECT_EQ(wait_for(pid, &ended_by), -1);
    EXPECT_EQ(ended_by, signal);
    EXPECT_EQ(read_file(path("screen")), "");
    const std::string expected = (existing ? before : "") + (place.left == Left::kWhole ? fragment : "");
    if (existing || place.left == Left::kWhole) {
      EXPECT_EQ(read_file(path("out.prg")), expected);
    } else {
      EXPECT_FALSE(file_exists(path("out.prg")));
    }
    EXPECT_EQ(private_names_left(), std::vector<std::string>());
  }
}

// The stop signals, inside the write: the run stops only when its output is
// whole or as it was and its lock let go (the test takes the lock itself
// while the run is stopped), and goes on to its usual end when continued.
class StopInsideTheWrite : public AtPlace, public ::testing::WithParamInterface<Place> {};

TEST_P(StopInsideTheWrite, StopsTheRunOnlyOnceTheOutputIsDone) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace";
  const Place& place = GetParam();
  add_fields("T.DBF", 200);
  const std::string fragment = fragment_of("T.DBF");
  const std::string before = "procedure main\n";
  for (const int signal : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(signal));
    write_file(path("out.prg"), before);
    const int tracer = start(strace_injecting(call_of(place, true) + ":signal=" + std::to_string(signal)),
                             {"T.DBF", "out.prg"}, place.file_size_limit);
    // Stopped where the signals are let go, after the close or the rollback
    // (strace stops it at every call, so the state alone is not enough).
    int tool = -1;
    ASSERT_TRUE(wait_until([&] {
      tool = command_of(tracer);
      const std::vector<long> call = tool > 0 ? syscall_of(tool) : std::vector<long>();
      return stopped(tool) && call.size() > 1 && call[0] == SYS_rt_sigprocmask && call[1] == SIG_SETMASK;
    })) << "the run never stopped";
    EXPECT_EQ(read_file(path("out.prg")), before + (place.left == Left::kWhole ? fragment : ""));
    EXPECT_FALSE(holds_a_lock(tool)) << "a stopped run holds a lock";
    EXPECT_TRUE(lock_is_free("out.prg")) << "a stopped run holds the lock";
    // Continued until it goes on: a SIGCONT sent before strace has it
    // stopped for good would be lost.
    ASSERT_TRUE(wait_until([&] {
      kill(tool, SIGCONT);
      return has_exited(tracer);
    })) << "the run never ended";
    EXPECT_EQ(wait_for(tracer), place.left == Left::kWhole ? 0 : 1);
  }
}

std::string place_name(const ::testing::TestParamInfo<Place>& info) { return info.param.what; }

// Every place with either output, but the lock of a new one: a new output
// takes no lock, since nothing else reaches it before it is named.
std::vector<std::tuple<Place, bool>> places_and_outputs() {
  std::vector<std::tuple<Place, bool>> all;
  for (const Place& place : kPlaces)
    for (const bool existing : {false, true})
      if (existing || std::string(place.call) != "flock") all.emplace_back(place, existing);
  return all;
}

INSTANTIATE_TEST_SUITE_P(EveryPlace, SignalAtPlace, ::testing::ValuesIn(places_and_outputs()),
                         [](const ::testing::TestParamInfo<std::tuple<Place, bool>>& param_info) {
                           return std::string(std::get<0>(param_info.param).what) +
                                  (std::get<1>(param_info.param) ? "Appending" : "Creating");
                         });
INSTANTIATE_TEST_SUITE_P(WritePlaces, StopInsideTheWrite, ::testing::Values(kPlaces[3], kPlaces[4]), place_name);

// A signal that comes while the write is held partway (the file system has
// taken half the fragment and holds the rest until the test lets it go)
// ends the run only once the fragment is whole and the output closed.
TEST_F(Signals, ASignalInsideAWriteHeldPartwayWaitsForTheWholeFragment) {
  add_fields("T.DBF", 200);
  const std::string fragment = fragment_of("T.DBF");
  OutputFs fs(path("fuse"), "held-write");
  if (!fs.why_not().empty()) GTEST_SKIP() << fs.why_not();
  const std::string before = "procedure main\n";
  int run = 0;
  for (const bool existing : {false, true}) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGSTKFLT, SIGRTMAX}) {
      SCOPED_TRACE(std::string(existing ? "appending, " : "creating, ") + strsignal(signal));
      const std::string output = "fuse/out" + std::to_string(++run) + ".prg";
      if (existing) write_file(path(output), before);
      const int pid = start(without_core({}), {"T.DBF", output});
      const bool held = fs.write_is_held();
      if (held) {
        kill(pid, signal);
        // Held back by the run, or (if the run let it in) ending it.
        EXPECT_TRUE(wait_until([&] { return signal_held_back(pid, signal) || has_exited(pid); }));
      }
      fs.release_write();
      ASSERT_TRUE(held) << "the run's write never came to the held part";
      ASSERT_TRUE(ends_in_time(pid)) << "the run never ended";
      int ended_by = 0;
      EXPECT_EQ(wait_for(pid, &ended_by), -1);
      EXPECT_EQ(ended_by, signal);
      EXPECT_EQ(read_file(path("screen")), "");
      EXPECT_EQ(read_file(path(output)), (existing ? before : "") + fragment);
    }
  }
}

// A stop signal while the write is held partway stops the run only once
// the output is done and the lock let go (the test takes it while the run
// is stopped); continued, it ends as usual.
TEST_F(Signals, AStopInsideAWriteHeldPartwayWaitsForTheWholeFragment) {
  add_fields("T.DBF", 200);
  const std::string fragment = fragment_of("T.DBF");
  OutputFs fs(path("fuse"), "held-write");
  if (!fs.why_not().empty()) GTEST_SKIP() << fs.why_not();
  const std::string before = "procedure main\n";
  int run = 0;
  for (const bool existing : {false, true}) {
    for (const int signal : {SIGTSTP, SIGTTIN, SIGTTOU}) {
      SCOPED_TRACE(std::string(existing ? "appending, " : "creating, ") + strsignal(signal));
      const std::string output = "fuse/out" + std::to_string(++run) + ".prg";
      if (existing) write_file(path(output), before);
      const int pid = start({}, {"T.DBF", output});
      const bool held = fs.write_is_held();
      if (held) {
        kill(pid, signal);
        EXPECT_TRUE(wait_until([&] { return signal_held_back(pid, signal) || stopped(pid); }));
      }
      fs.release_write();
      ASSERT_TRUE(held) << "the run's write never came to the held part";
      ASSERT_TRUE(wait_until([&] { return stopped(pid); })) << "the run never stopped";
      EXPECT_EQ(read_file(path(output)), (existing ? before : "") + fragment);
      EXPECT_FALSE(holds_a_lock(pid)) << "a stopped run holds a lock";
      EXPECT_TRUE(lock_is_free(output)) << "a stopped run holds the lock";
      kill(pid, SIGCONT);
      ASSERT_TRUE(ends_in_time(pid)) << "the run never ended";
      EXPECT_EQ(wait_for(pid), 0);
    }
  }
}

// Standard error a pipe nobody reads, full with the first part of the line:
// the waiting run still hears SIGTERM.
TEST_F(Signals, AFullStandardErrorNeverMakesAWaitingRunDeaf) {
  add_customer("T.DBF");
  FullErrorPipe errors;
  ASSERT_TRUE(open_full_error_pipe(&errors));
  ASSERT_LT(errors.name.size(), 4090u);
  write_file(path("out.prg"), "* kept\n");
  ASSERT_NO_FATAL_FAILURE(hold_lock("out.prg"));
  const int pid = start_with_errors_to(errors.write_end, {}, {"T.DBF", errors.name});
  close(errors.write_end);
  ASSERT_TRUE(wait_until([&] { return error_pipe_is_full(errors); })) << "the run never said that it waits";
  kill(pid, SIGTERM);
  ASSERT_TRUE(ends_in_time(pid)) << "the waiting run did not hear SIGTERM";
  int signal = 0;
  EXPECT_EQ(wait_for(pid, &signal), -1);
  EXPECT_EQ(signal, SIGTERM);
  EXPECT_EQ(read_file(path("out.prg")), "* kept\n");
  close(errors.read_end);
}

// Ctrl+Z just as the holder lets go: the run stops holding nothing, and,
// continued, writes its fragment.
TEST_F(Signals, CtrlZAsTheLockIsHandedOverStopsARunHoldingNothing) {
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

// An output on a FUSE mount whose daemon is stopped: SIGTERM ends the run
// while its look at the name waits, and nothing is created. The signal is
// sent once this mount's own connection has the run's request waiting (other
// tests' FUSE mounts have requests of their own), and the run is started
// only once every thread of the daemon has stopped: a request a thread took
// in before it stopped is one the kernel waits out, signal or not.
TEST_F(Signals, ASignalEndsARunWaitingOnAStalledFileSystem) {
  add_customer("T.DBF");
  const std::string script =
      "command -v bindfs >/dev/null || exit 77\n"
      "mount -t fusectl none /sys/fs/fuse/connections 2>/dev/null\n"
      "mkdir real mnt && bindfs -f real mnt & daemon=$!\n"
      "i=0; until mountpoint -q mnt; do i=$((i+1)); [ $i -lt 1000 ] || exit 77; sleep 0.01; done\n"
      "ls /sys/fs/fuse/connections/*/waiting >/dev/null 2>&1 || { fusermount -u mnt; wait $daemon; exit 77; }\n"
      // A FUSE connection is named by the minor number of its mount's device.
      "connection=/sys/fs/fuse/connections/$(mountpoint -d mnt | cut -d: -f2)\n"
      "waiting() { [ \"$(cat $connection/waiting)\" != 0 ]; }\n"
      "stopped() {\n"
      "  for task in /proc/$daemon/task/*/stat; do\n"
      "    [ \"$(sed 's/.*) //' $task | cut -c1)\" = T ] || return 1\n"
      "  done\n"
      "}\n"
      "alive() { [ -e /proc/$run/status ] && ! grep -q '^State:[[:space:]]*Z' /proc/$run/status; }\n"
      "kill -STOP $daemon\n"
      "i=0; until stopped; do i=$((i+1)); [ $i -lt 1000 ] || break; sleep 0.01; done\n"
      "\"$@\" T.DBF mnt/out.prg > screen 2> errors & run=$!\n"
      "i=0; until waiting; do i=$((i+1)); [ $i -lt 1000 ] || break; sleep 0.01; done\n"
      "if [ ! -f $connection/waiting ]; then echo \"no $connection\" > heard\n"
      "elif ! stopped; then echo 'the daemon never stopped' > heard\n"
      "elif ! waiting; then echo \"no request waits on $connection\" > heard\n"
      "else\n"
      "  kill -TERM $run\n"
      "  i=0; while alive && [ $i -lt 1000 ]; do i=$((i+1)); sleep 0.01; done\n"
      "  alive && echo deaf > heard || echo ended > heard\n"
      "fi\n"
      "kill -CONT $daemon; wait $run; echo $? > status\n"
      "ls real > listed; fusermount -u mnt || umount -l mnt; wait $daemon\n";
  const int status = in_mount_namespace(script, dir_, DABFORGE_BINARY);
  if (status == 77) GTEST_SKIP() << "no bindfs, FUSE, its control file system or private mount namespace here";
  EXPECT_EQ(read_file(path("heard")), "ended\n");
  EXPECT_EQ(read_file(path("status")), "143\n");
  EXPECT_EQ(read_file(path("listed")), "");
}

// Signals another program may send whose default ends the run, beyond the
// usual ones: the two the C library keeps for itself, ABRT, SYS and TRAP.
// Sent at the making of a new output they leave no file; inside the write,
// the whole fragment.
TEST_F(Signals, EverySignalThatEndsTheRunIsHeld) {
  if (!strace_can_trace()) GTEST_SKIP() << "needs strace";
  add_customer("T.DBF");
  const std::string fragment = fragment_of("T.DBF");
  const int make = openat_of_new_output("T.DBF");
  ASSERT_GT(make, 0);
  struct CallPlace {
    std::string call;
    bool written;
  };
  for (const CallPlace& place :
       {CallPlace{"openat:when=" + std::to_string(make), false}, CallPlace{"write:when=1", true}}) {
    for (const int signal : {32, 33, SIGABRT, SIGSYS, SIGTRAP}) {
      SCOPED_TRACE(place.call + ", signal " + std::to_string(signal));
      unlink(path("out.prg").c_str());
      std::vector<std::string> wrapper = {"prlimit", "--core=0"};
      for (const std::string& word : under_strace(
               {"-o", "/dev/null", "-e", "inject=" + place.call + ":signal=" + std::to_string(signal)}))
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

}  // namespace
